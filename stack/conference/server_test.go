package main

import (
	"net/http"
	"net/http/httptest"
	"os"
	"path/filepath"
	"strings"
	"sync"
	"testing"
	"time"

	"github.com/gorilla/websocket"
)

// The WebSocket admits the stack's own pages and programs that name no origin, from many
// connections at once (run with -race, this also proves the upgrade shares no written state).
func TestWebSocketOrigins(t *testing.T) {
	s := newServer(config{allowedOrigins: map[string]bool{"tamsell://app": true}}, nil)
	srv := httptest.NewServer(http.HandlerFunc(s.serveWebSocket))
	defer srv.Close()
	url := "ws" + strings.TrimPrefix(srv.URL, "http")

	cases := []struct {
		origin string
		admit  bool
	}{{"tamsell://app", true}, {"", true}, {"https://evil.example", false}, {"null", false}}
	var wg sync.WaitGroup
	for i := 0; i < 8; i++ {
		for _, c := range cases {
			wg.Add(1)
			go func(origin string, admit bool) {
				defer wg.Done()
				header := http.Header{}
				if origin != "" {
					header.Set("Origin", origin)
				}
				conn, res, err := websocket.DefaultDialer.Dial(url, header)
				if admit {
					if err != nil {
						t.Errorf("origin %q refused: %v", origin, err)
						return
					}
					conn.Close()
					return
				}
				if err == nil {
					conn.Close()
					t.Errorf("origin %q admitted", origin)
				} else if res == nil || res.StatusCode != http.StatusForbidden {
					t.Errorf("origin %q: want 403, got %v", origin, res)
				}
			}(c.origin, c.admit)
		}
	}
	wg.Wait()
}

// closedWithin says whether the server closed p's socket within d (messages before the close
// are kept for next).
func (p *testPeer) closedWithin(d time.Duration) bool {
	p.within("", func(*message) bool { return false }, d)
	return p.closed
}

// Ids name members to each other: a handshake with an id another connection holds is refused
// with a reason, and the holder is left alone. The id is free again once its holder is gone.
func TestHandshakeWithAnIDInUseIsRefused(t *testing.T) {
	ts := startServer(t, nil)
	holder := ts.joined("tamsell/r", "Анна")

	impostor := ts.dial(holder.id)
	refusal := impostor.next("usermessage", anyMessage)
	if text, _ := refusal.Value.(string); refusal.Kind != "error" || !strings.Contains(text, "in use") {
		t.Errorf("want an error naming the id in use, got %+v", refusal)
	}
	if !impostor.closedWithin(2 * time.Second) {
		t.Error("the impostor's socket stays open")
	}
	if m := impostor.within("handshake", anyMessage, 0); m != nil {
		t.Errorf("the impostor got a handshake: %+v", m)
	}
	holder.sync()

	// Handshakes without an id each get one of their own.
	for range 2 {
		ts.dial("").next("handshake", anyMessage)
	}

	_ = holder.conn.Close()
	deadline := time.Now().Add(2 * time.Second)
	for {
		again := ts.dial(holder.id)
		if m := again.within("handshake|usermessage", anyMessage, time.Second); m != nil && m.Type == "handshake" {
			break
		}
		if time.Now().After(deadline) {
			t.Fatal("the id stays taken after its holder left")
		}
		time.Sleep(50 * time.Millisecond)
	}
}

// A group file naming "redirect" sends every join there, and nobody joins here.
func TestJoinOfARedirectedGroup(t *testing.T) {
	ts := startServer(t, nil)
	address := "https://other.example/group/moved/"
	dir := filepath.Join(ts.s.cfg.groupsDir, "tamsell")
	if err := os.MkdirAll(dir, 0o700); err != nil {
		t.Fatal(err)
	}
	if err := os.WriteFile(filepath.Join(dir, "moved.json"), []byte(`{"redirect": "`+address+`"}`), 0o600); err != nil {
		t.Fatal(err)
	}
	for _, token := range []string{"", "not-a-token"} {
		p := ts.dial(randomID())
		p.next("handshake", anyMessage)
		p.send(&message{Type: "join", Kind: "join", Group: "tamsell/moved", Token: token})
		j := p.next("joined", anyMessage)
		if text, _ := j.Value.(string); j.Kind != "redirect" || text != address || j.Group != "tamsell/moved" {
			t.Errorf("token %q: %+v", token, j)
		}
		p.sync()
		if m := p.within("user", anyMessage, 0); m != nil {
			t.Errorf("a redirected join got a users table: %+v", m)
		}
	}
	ts.s.mu.Lock()
	defer ts.s.mu.Unlock()
	if ts.s.groups["tamsell/moved"] != nil {
		t.Error("the redirected group came to be here")
	}
}
