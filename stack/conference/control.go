package main

// A test control endpoint (only with -control, on a loopback address of the stack's own
// namespace): it makes this server send what the real server may send on its own and the
// program must cope with: a "joined" of kind "change" or "leave", a user message of kind
// "error", "warning", "info" or "kicked", and an rtcConfiguration (e.g. relay only) with
// every later join.

import (
	"encoding/json"
	"mime"
	"net/http"
)

type controlRequest struct {
	ID               string         `json:"id"`   // the member's connection id
	Kind             string         `json:"kind"` // joined: change, leave; usermessage: error, warning, info, kicked
	Value            string         `json:"value"`
	RTCConfiguration map[string]any `json:"rtcConfiguration"`
}

func (s *server) controlHandler() http.Handler {
	mux := http.NewServeMux()
	mux.HandleFunc("POST /control/joined", func(w http.ResponseWriter, r *http.Request) {
		req, c := s.controlTarget(w, r)
		if c == nil {
			return
		}
		switch req.Kind {
		case "change":
			c.send(s.joinedChange(c))
		case "leave":
			s.leaveByServer(c, "")
		default:
			http.Error(w, "kind must be change or leave", http.StatusBadRequest)
			return
		}
		w.WriteHeader(http.StatusNoContent)
	})
	mux.HandleFunc("POST /control/usermessage", func(w http.ResponseWriter, r *http.Request) {
		req, c := s.controlTarget(w, r)
		if c == nil {
			return
		}
		switch req.Kind {
		case "error", "warning", "info":
			c.send(&message{Type: "usermessage", Kind: req.Kind, Value: req.Value})
		case "kicked":
			s.leaveByServer(c, req.Value)
		default:
			http.Error(w, "kind must be error, warning, info or kicked", http.StatusBadRequest)
			return
		}
		w.WriteHeader(http.StatusNoContent)
	})
	mux.HandleFunc("POST /control/rtc-configuration", func(w http.ResponseWriter, r *http.Request) {
		var req controlRequest
		if err := json.NewDecoder(r.Body).Decode(&req); err != nil {
			http.Error(w, err.Error(), http.StatusBadRequest)
			return
		}
		s.mu.Lock()
		s.rtcConfiguration = req.RTCConfiguration
		s.mu.Unlock()
		w.WriteHeader(http.StatusNoContent)
	})
	return jsonOnly(mux)
}

// jsonOnly refuses every request whose body is not declared JSON. A web page may send
// text/plain, form and multipart bodies to any address without a CORS preflight, so one
// that a tester opens on this machine could otherwise kick members or change the ICE
// policy; a JSON content type needs a preflight, which this endpoint never grants.
func jsonOnly(next http.Handler) http.Handler {
	return http.HandlerFunc(func(w http.ResponseWriter, r *http.Request) {
		mediaType, _, err := mime.ParseMediaType(r.Header.Get("Content-Type"))
		if err != nil || mediaType != "application/json" {
			http.Error(w, "the body must be application/json", http.StatusUnsupportedMediaType)
			return
		}
		next.ServeHTTP(w, r)
	})
}

// controlTarget reads a request naming a member; it answers the error itself.
func (s *server) controlTarget(w http.ResponseWriter, r *http.Request) (*controlRequest, *client) {
	var req controlRequest
	if err := json.NewDecoder(r.Body).Decode(&req); err != nil {
		http.Error(w, err.Error(), http.StatusBadRequest)
		return nil, nil
	}
	s.mu.Lock()
	c := s.ids[req.ID]
	if c != nil && c.group == nil {
		c = nil
	}
	s.mu.Unlock()
	if c == nil {
		http.Error(w, "no member with that id", http.StatusNotFound)
		return nil, nil
	}
	return &req, c
}

// joinedChange restates c's membership (after a change of permissions or configuration).
func (s *server) joinedChange(c *client) *message {
	s.mu.Lock()
	defer s.mu.Unlock()
	return &message{Type: "joined", Kind: "change", Group: c.group.name, Username: strPtr(c.username),
		Permissions: c.permissions, Status: map[string]any{}, RTCConfiguration: s.rtcConfigurationLocked()}
}

// leaveByServer takes c out of its group as the server's own decision; a kick tells why
// first. The socket stays open, as after a leave the client asked for.
func (s *server) leaveByServer(c *client, kickedBecause string) {
	s.mu.Lock()
	group := ""
	if c.group != nil {
		group = c.group.name
	}
	s.mu.Unlock()
	if kickedBecause != "" {
		c.send(&message{Type: "usermessage", Kind: "kicked", Value: kickedBecause})
	}
	s.leave(c)
	c.send(&message{Type: "joined", Kind: "leave", Group: group, Permissions: []string{}})
}
