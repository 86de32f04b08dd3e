package main

import (
	"encoding/json"
	"net/http"
	"net/http/httptest"
	"os"
	"path/filepath"
	"testing"
)

// The status file carries the protocol document's fields from the group's file and the
// public address; a group that does not exist, or a path that is no status file, is 404.
func TestGroupStatus(t *testing.T) {
	dir := t.TempDir()
	files := map[string]string{
		"tamsell.json": `{"auto-subgroups": true, "authServer": "https://tamsell.test/v1/conference/token",
			"displayName": "Комнаты", "authKeys": []}`,
		"portal.json": `{"authPortal": "https://tamsell.test/portal", "description": "для своих"}`,
		"old.json":    `{"expires": "2000-01-01T00:00:00Z"}`,
		"broken.json": `{"authKeys": [{"kty": "EC"}]}`,
	}
	for name, body := range files {
		if err := os.WriteFile(filepath.Join(dir, name), []byte(body), 0o644); err != nil {
			t.Fatal(err)
		}
	}
	cases := []struct {
		origin, method, path string
		code                 int
		want                 groupStatus
	}{
		{"https://tamsell.test", "GET", "/group/tamsell/r1/.status", 200, groupStatus{
			Name: "tamsell/r1", Location: "https://tamsell.test/group/tamsell/r1/", Endpoint: "wss://tamsell.test/ws",
			DisplayName: "Комнаты", AuthServer: "https://tamsell.test/v1/conference/token"}},
		{"http://localhost:8080/galene", "GET", "/group/portal/.status", 200, groupStatus{
			Name: "portal", Location: "http://localhost:8080/galene/group/portal/",
			Endpoint: "ws://localhost:8080/galene/ws", Description: "для своих", AuthPortal: "https://tamsell.test/portal"}},
		{"https://tamsell.test", "GET", "/group/nosuch/.status", 404, groupStatus{}},
		{"https://tamsell.test", "GET", "/group/tamsell/a/b/.status", 404, groupStatus{}},
		{"https://tamsell.test", "GET", "/group/old/.status", 404, groupStatus{}},
		{"https://tamsell.test", "GET", "/group/tamsell/", 404, groupStatus{}},
		{"https://tamsell.test", "GET", "/group/../tamsell/.status", 404, groupStatus{}},
		{"https://tamsell.test", "POST", "/group/tamsell/.status", 405, groupStatus{}},
		{"https://tamsell.test", "GET", "/group/broken/.status", 500, groupStatus{}},
	}
	for _, c := range cases {
		s := newServer(config{origin: c.origin, groupsDir: dir}, nil)
		rec := httptest.NewRecorder()
		req := httptest.NewRequest(c.method, "http://x"+c.path, nil)
		req.URL.Path = c.path // as the proxy passes it, unclean
		s.serveGroupStatus(rec, req)
		if rec.Code != c.code {
			t.Errorf("%s %s: %d, want %d", c.method, c.path, rec.Code, c.code)
			continue
		}
		if c.code != http.StatusOK {
			continue
		}
		if ct := rec.Header().Get("Content-Type"); ct != "application/json" {
			t.Errorf("%s: Content-Type %q", c.path, ct)
		}
		var got groupStatus
		if err := json.Unmarshal(rec.Body.Bytes(), &got); err != nil {
			t.Errorf("%s: %v", c.path, err)
		} else if got != c.want {
			t.Errorf("%s:\n got %+v\nwant %+v", c.path, got, c.want)
		}
	}
}
