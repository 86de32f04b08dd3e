package main

import (
	"net/http"
	"net/http/httptest"
	"strings"
	"sync"
	"testing"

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
