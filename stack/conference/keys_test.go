package main

import (
	"fmt"
	"os"
	"path/filepath"
	"strings"
	"testing"
	"time"
)

// captureWarnings collects what the key check logs while f runs.
func captureWarnings(t *testing.T, f func()) []string {
	t.Helper()
	var got []string
	saved := warn
	warn = func(format string, args ...any) { got = append(got, fmt.Sprintf(format, args...)) }
	defer func() { warn = saved }()
	f()
	return got
}

// Every documented member loads; a retired one loads with a warning naming it; an unknown one
// refuses the file.
func TestDocumentedAndRetiredMembers(t *testing.T) {
	cases := []struct {
		name, file, body string
		warns            string // the member a warning names; "" none
		refused          bool
	}{
		{"allowAdminOrigin", "config.json", `{"proxyURL": "https://t.test/", "allowAdminOrigin": ["https://t.test"]}`, "", false},
		{"every documented config member", "config.json", `{"proxyURL": "https://t.test/", "allowOrigin": [], ` +
			`"allowAdminOrigin": [], "canonicalHost": "t.test", "writableGroups": true, "users": {}}`, "", false},
		{"publicServer", "config.json", `{"proxyURL": "https://t.test/", "publicServer": true}`, "publicServer", false},
		{"admin", "config.json", `{"admin": [{"username": "root"}]}`, "admin", false},
		{"an unknown config member", "config.json", `{"proxyUrl": "https://t.test/"}`, "", true},
		{"not-before, expires, allow-anonymous", "g.json",
			`{"not-before": "2000-01-01T00:00:00Z", "expires": "2999-01-01T00:00:00Z", "allow-anonymous": true}`, "", false},
		{"fallback-users", "g.json", `{"fallback-users": [{"password": "x"}]}`, "fallback-users", false},
		{"wildcard-user", "g.json", `{"wildcard-user": {"password": "x"}}`, "wildcard-user", false},
		{"op", "g.json", `{"op": [{"username": "a"}]}`, "op", false},
		{"an unknown group key", "g.json", `{"allow-everything": true}`, "", true},
		{"an unknown key beside a retired one", "g.json", `{"wildcard-user": {}, "allow-everything": true}`, "wildcard-user", true},
	}
	for _, c := range cases {
		dir := t.TempDir()
		if err := os.WriteFile(filepath.Join(dir, c.file), []byte(c.body), 0o644); err != nil {
			t.Fatal(err)
		}
		var err error
		warnings := captureWarnings(t, func() {
			if c.file == "config.json" {
				cfg := config{origin: "https://fallback.test", allowedOrigins: map[string]bool{}}
				err = readDataConfig(dir, &cfg)
			} else {
				_, err = loadGroup(dir, "g", time.Now())
			}
		})
		if (err != nil) != c.refused {
			t.Errorf("%s: err = %v, want refused = %v", c.name, err, c.refused)
		}
		if c.refused && err != nil && !strings.Contains(err.Error(), c.file) {
			t.Errorf("%s: the error %q does not name the file", c.name, err)
		}
		switch {
		case c.warns == "" && len(warnings) > 0:
			t.Errorf("%s: warned %q", c.name, warnings)
		case c.warns != "" && (len(warnings) != 1 || !strings.Contains(warnings[0], `"`+c.warns+`"`)):
			t.Errorf("%s: warnings %q, want one naming %q", c.name, warnings, c.warns)
		}
	}
}

// A group exists from its "not-before" up to its "expires"; an automatic subgroup follows
// its parent's window.
func TestGroupValidity(t *testing.T) {
	dir := t.TempDir()
	body := `{"auto-subgroups": true, "not-before": "2030-01-01T00:00:00Z", "expires": "2030-02-01T00:00:00+01:00"}`
	if err := os.WriteFile(filepath.Join(dir, "g.json"), []byte(body), 0o644); err != nil {
		t.Fatal(err)
	}
	at := func(s string) time.Time {
		v, err := time.Parse(time.RFC3339, s)
		if err != nil {
			t.Fatal(err)
		}
		return v
	}
	cases := []struct {
		group, now string
		exists     bool
	}{
		{"g", "2029-12-31T23:59:59Z", false},
		{"g", "2030-01-01T00:00:00Z", true},
		{"g/room", "2030-01-15T00:00:00Z", true},
		{"g", "2030-01-31T22:59:59Z", true},
		{"g", "2030-01-31T23:00:00Z", false},
		{"g/room", "2031-01-01T00:00:00Z", false},
	}
	for _, c := range cases {
		_, err := loadGroup(dir, c.group, at(c.now))
		if (err == nil) != c.exists {
			t.Errorf("%s at %s: err = %v, want exists = %v", c.group, c.now, err, c.exists)
		}
	}
	if err := os.WriteFile(filepath.Join(dir, "bad.json"), []byte(`{"expires": "next week"}`), 0o644); err != nil {
		t.Fatal(err)
	}
	if _, err := loadGroup(dir, "bad", time.Now()); err == nil || err == errNoSuchGroup {
		t.Errorf("an unreadable date: %v, want a parse error", err)
	}
}
