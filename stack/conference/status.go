package main

// The group status file: GET <location>.status, a JSON object a client of the protocol
// reads before it connects, to learn the WebSocket endpoint and where to get a token. The
// fields are the protocol document's; name, location and endpoint are always present.

import (
	"encoding/json"
	"errors"
	"log"
	"net/http"
	"strings"
	"time"
)

type groupStatus struct {
	Name        string `json:"name"`
	Location    string `json:"location"`
	Endpoint    string `json:"endpoint"`
	DisplayName string `json:"displayName,omitempty"`
	Description string `json:"description,omitempty"`
	AuthServer  string `json:"authServer,omitempty"`
	AuthPortal  string `json:"authPortal,omitempty"`
}

// endpoint is the public WebSocket address: the public origin's scheme made ws(s).
func (s *server) endpoint() string {
	if rest, ok := strings.CutPrefix(s.cfg.origin, "http://"); ok {
		return "ws://" + rest + "/ws"
	}
	return "wss://" + strings.TrimPrefix(s.cfg.origin, "https://") + "/ws"
}

// serveGroupStatus answers /group/<name>/.status; every other path under /group/ is 404,
// since this server has no web client to serve there.
func (s *server) serveGroupStatus(w http.ResponseWriter, r *http.Request) {
	if r.Method != http.MethodGet && r.Method != http.MethodHead {
		w.Header().Set("Allow", "GET, HEAD")
		http.Error(w, "method not allowed", http.StatusMethodNotAllowed)
		return
	}
	rest, ok := strings.CutPrefix(r.URL.Path, "/group/")
	name, isStatus := strings.CutSuffix(rest, "/.status")
	if !ok || !isStatus {
		http.NotFound(w, r)
		return
	}
	desc, err := loadGroup(s.cfg.groupsDir, name, time.Now())
	if errors.Is(err, errNoSuchGroup) {
		http.NotFound(w, r)
		return
	}
	if err != nil {
		// A group file that does not load: the operator learns why from the log.
		log.Printf("status of %q: %v", name, err)
		http.Error(w, "the group's description does not load", http.StatusInternalServerError)
		return
	}
	body, _ := json.Marshal(groupStatus{
		Name: name, Location: s.location(name), Endpoint: s.endpoint(),
		DisplayName: desc.displayName, Description: desc.description,
		AuthServer: desc.authServer, AuthPortal: desc.authPortal,
	})
	w.Header().Set("Content-Type", "application/json")
	w.Header().Set("Cache-Control", "no-cache")
	_, _ = w.Write(body)
}
