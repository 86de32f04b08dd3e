package main

import (
	"bytes"
	"net/http"
	"net/http/httptest"
	"testing"
)

// The control endpoint makes the server send what the real server may send on its own.
func TestControlEndpoint(t *testing.T) {
	ts := startServer(t, nil)
	control := httptest.NewServer(ts.s.controlHandler())
	defer control.Close()
	post := func(path, body string) int {
		res, err := http.Post(control.URL+path, "application/json", bytes.NewBufferString(body))
		if err != nil {
			t.Fatal(err)
		}
		res.Body.Close()
		return res.StatusCode
	}

	relay := `{"rtcConfiguration": {"iceTransportPolicy": "relay", "iceServers": []}}`
	if got := post("/control/rtc-configuration", relay); got != http.StatusNoContent {
		t.Fatalf("rtc-configuration: %d", got)
	}
	boris := ts.joined("tamsell/r", "Борис")
	anna := ts.joined("tamsell/r", "Анна")
	to := func(p *testPeer, rest string) string { return `{"id": "` + p.id + `"` + rest + `}` }

	steps := []struct {
		path, body string
		status     int
		want       func() bool
	}{
		{"/control/joined", to(anna, `, "kind": "change"`), 204, func() bool {
			m := anna.next("joined", anyMessage)
			return m.Kind == "change" && m.RTCConfiguration["iceTransportPolicy"] == "relay"
		}},
		{"/control/usermessage", to(anna, `, "kind": "warning", "value": "скоро перезапуск"`), 204, func() bool {
			m := anna.next("usermessage", anyMessage)
			return m.Kind == "warning" && m.Value == "скоро перезапуск"
		}},
		{"/control/usermessage", to(anna, `, "kind": "kicked", "value": "хватит"`), 204, func() bool {
			kicked := anna.next("usermessage", anyMessage)
			left := anna.next("joined", anyMessage)
			boris.next("user", func(m *message) bool { return m.ID == anna.id && m.Kind == "delete" })
			return kicked.Kind == "kicked" && left.Kind == "leave"
		}},
		{"/control/joined", to(anna, `, "kind": "change"`), 404, nil}, // no longer a member
		{"/control/joined", to(boris, `, "kind": "other"`), 400, nil}, // no such kind
		{"/control/joined", to(boris, `, "kind": "leave"`), 204, func() bool {
			return boris.next("joined", anyMessage).Kind == "leave"
		}},
	}
	for _, s := range steps {
		if got := post(s.path, s.body); got != s.status {
			t.Errorf("%s %s: status %d, want %d", s.path, s.body, got, s.status)
			continue
		}
		if s.want != nil && !s.want() {
			t.Errorf("%s %s: not what the member got", s.path, s.body)
		}
	}
}

// A page may send text/plain, form or multipart bodies to any address without asking first
// (no CORS preflight); only a JSON content type, which needs one, may reach the endpoint.
func TestControlEndpointTakesJSONOnly(t *testing.T) {
	ts := startServer(t, nil)
	control := httptest.NewServer(ts.s.controlHandler())
	defer control.Close()
	anna := ts.joined("tamsell/r", "Анна")
	post := func(path, contentType, body string) int {
		req, _ := http.NewRequest(http.MethodPost, control.URL+path, bytes.NewBufferString(body))
		if contentType != "" {
			req.Header.Set("Content-Type", contentType)
		}
		res, err := http.DefaultClient.Do(req)
		if err != nil {
			t.Fatal(err)
		}
		res.Body.Close()
		return res.StatusCode
	}
	bodies := map[string]string{
		"/control/usermessage":       `{"id": "` + anna.id + `", "kind": "kicked", "value": "чужая страница"}`,
		"/control/joined":            `{"id": "` + anna.id + `", "kind": "leave"}`,
		"/control/rtc-configuration": `{"rtcConfiguration": {"iceTransportPolicy": "relay"}}`,
	}
	refused := []string{"text/plain", "text/plain; charset=utf-8", "application/x-www-form-urlencoded",
		"multipart/form-data; boundary=x", "", "application/jsonp", "text/json"}
	for _, contentType := range refused {
		for path, body := range bodies {
			if got := post(path, contentType, body); got != http.StatusUnsupportedMediaType {
				t.Errorf("%s with %q: status %d, want 415", path, contentType, got)
			}
		}
	}
	anna.sync()
	if m := anna.within("usermessage|joined", anyMessage, 0); m != nil {
		t.Errorf("a refused request reached the member: %+v", m)
	}
	ts.s.mu.Lock()
	if ts.s.rtcConfiguration != nil {
		t.Errorf("a refused request set the configuration: %v", ts.s.rtcConfiguration)
	}
	ts.s.mu.Unlock()

	if got := post("/control/usermessage", "Application/JSON; charset=utf-8", bodies["/control/usermessage"]); got != http.StatusNoContent {
		t.Fatalf("JSON refused: %d", got)
	}
	if m := anna.next("usermessage", anyMessage); m.Kind != "kicked" {
		t.Errorf("the JSON request did not act: %+v", m)
	}
}
