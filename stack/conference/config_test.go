package main

import (
	"os"
	"path/filepath"
	"testing"
)

// config.json is read as the real server's manual documents it; the group URL (the token
// audience) follows proxyURL.
func TestDataConfig(t *testing.T) {
	cases := []struct {
		name, body string
		location   string // "": refused
		admits     string
	}{
		{"the stack's file", `{"proxyURL": "https://tamsell.test/", "allowOrigin": ["https://tamsell.test"]}`,
			"https://tamsell.test/group/tamsell/r1/", "https://tamsell.test"},
		{"behind a proxy on a path", `{"proxyURL": "https://example.org/galene"}`,
			"https://example.org/galene/group/tamsell/r1/", ""},
		{"no file: the -origin address", "", "https://fallback.test/group/tamsell/r1/", ""},
		{"documented members the stand-in ignores", `{"canonicalHost": "x", "writableGroups": false}`,
			"https://fallback.test/group/tamsell/r1/", ""},
		{"an unknown member", `{"proxyURL": "https://tamsell.test/", "allowOrigins": []}`, "", ""},
		{"a proxyURL that is no URL", `{"proxyURL": "tamsell.test"}`, "", ""},
	}
	for _, c := range cases {
		dir := t.TempDir()
		if c.body != "" {
			if err := os.WriteFile(filepath.Join(dir, "config.json"), []byte(c.body), 0o644); err != nil {
				t.Fatal(err)
			}
		}
		cfg := config{origin: "https://fallback.test", allowedOrigins: map[string]bool{}}
		err := readDataConfig(dir, &cfg)
		if c.location == "" {
			if err == nil {
				t.Errorf("%s: accepted", c.name)
			}
			continue
		}
		if err != nil {
			t.Errorf("%s: %v", c.name, err)
			continue
		}
		if got := newServer(cfg, nil).location("tamsell/r1"); got != c.location {
			t.Errorf("%s: location %q, want %q", c.name, got, c.location)
		}
		if c.admits != "" && !cfg.allowedOrigins[c.admits] {
			t.Errorf("%s: %q not admitted", c.name, c.admits)
		}
	}
}
