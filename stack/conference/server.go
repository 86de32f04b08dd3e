package main

// Connections, groups and the membership messages. One mutex (server.mu) guards every
// table; WebRTC calls are never made while holding it, since the engine's callbacks take it.

import (
	"crypto/rand"
	"encoding/hex"
	"encoding/json"
	"log"
	"net/http"
	"sync"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/webrtc/v4"
)

type message struct {
	Type             string                   `json:"type"`
	Kind             string                   `json:"kind,omitempty"`
	Version          []string                 `json:"version,omitempty"`
	ID               string                   `json:"id,omitempty"`
	Replace          string                   `json:"replace,omitempty"`
	Source           string                   `json:"source,omitempty"`
	Dest             string                   `json:"dest,omitempty"`
	Username         *string                  `json:"username,omitempty"`
	Privileged       bool                     `json:"privileged,omitempty"`
	NoEcho           bool                     `json:"noecho,omitempty"`
	Time             string                   `json:"time,omitempty"`
	Password         string                   `json:"password,omitempty"`
	Token            string                   `json:"token,omitempty"`
	Group            string                   `json:"group,omitempty"`
	Permissions      []string                 `json:"permissions,omitempty"`
	Status           map[string]any           `json:"status,omitempty"`
	Data             map[string]any           `json:"data,omitempty"`
	Label            string                   `json:"label,omitempty"`
	SDP              string                   `json:"sdp,omitempty"`
	Candidate        *webrtc.ICECandidateInit `json:"candidate,omitempty"`
	Request          json.RawMessage          `json:"request,omitempty"`
	Error            string                   `json:"error,omitempty"`
	Value            any                      `json:"value,omitempty"`
	RTCConfiguration map[string]any           `json:"rtcConfiguration,omitempty"`
}

type server struct {
	cfg     config
	engines *engines
	limits  limits
	// Called with each down stream just before it is registered; tests use it to close
	// the up stream at that moment. Nil otherwise.
	beforeDownRegistered func(*downStream)

	mu     sync.Mutex
	groups map[string]*group
	ids    map[string]*client // every connection past its handshake, by its id
	// Sent with every join (tests set it through the control endpoint); nil: no ICE servers.
	rtcConfiguration map[string]any
}

// limits bound what one member can make the server hold.
type limits struct {
	upStreamsPerConnection int
	upStreamsPerUser       int // one username's up streams in one group, all connections
	// Remote ICE candidates taken per stream and ICE generation, waiting or given to ICE.
	// Browsers send a handful; the rest of a flood is dropped.
	remoteCandidates int
	// How long an offer of a down stream waits for its answer before it is made again,
	// and after a second wait the stream is closed.
	answerTimeout time.Duration
	// How long subscribers wait for every announced track before they get what has
	// arrived: a transceiver without a track sends nothing, so its track never shows up.
	settleDelay time.Duration
}

var defaultLimits = limits{
	upStreamsPerConnection: 8,
	upStreamsPerUser:       16,
	remoteCandidates:       64,
	answerTimeout:          20 * time.Second,
	settleDelay:            1500 * time.Millisecond,
}

type group struct {
	name    string
	codecs  []string  // from the group's file when the group came to be
	clients []*client // in join order: the order of every member's users table
}

func newServer(cfg config, e *engines) *server {
	return &server{cfg: cfg, engines: e, limits: defaultLimits, groups: map[string]*group{},
		ids: map[string]*client{}}
}

func randomID() string {
	b := make([]byte, 16)
	_, _ = rand.Read(b)
	return hex.EncodeToString(b)
}

func strPtr(s string) *string { return &s }

// register gives c the id its handshake named; an id that another connection holds is
// refused, since members tell each other apart by it.
func (s *server) register(c *client, id string) bool {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.ids[id] != nil {
		return false
	}
	s.ids[id] = c
	c.id = id
	return true
}

func (s *server) unregister(c *client) {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.ids[c.id] == c {
		delete(s.ids, c.id)
	}
}

// The origin is checked by serveWebSocket against the stack's own list, before the upgrade.
// Set once here: handlers run concurrently and must not write the shared upgrader.
var upgrader = websocket.Upgrader{ReadBufferSize: 16384, WriteBufferSize: 16384,
	CheckOrigin: func(*http.Request) bool { return true }}

func (s *server) serveWebSocket(w http.ResponseWriter, r *http.Request) {
	// A browser names its page's origin; only the stack's own pages may use this socket.
	// Other programs (tests) send no Origin.
	if o := r.Header.Get("Origin"); o != "" && !s.cfg.allowedOrigins[o] {
		http.Error(w, "origin not allowed", http.StatusForbidden)
		return
	}
	conn, err := upgrader.Upgrade(w, r, nil)
	if err != nil {
		return
	}
	c := newClient(s, conn)
	go c.writeLoop()
	c.readLoop()
}

func (s *server) location(groupName string) string {
	return s.cfg.origin + "/group/" + groupName + "/"
}

// join admits c to the group named in m if the token is valid for it.
func (s *server) join(c *client, m *message) {
	fail := func(text string) {
		c.send(&message{Type: "joined", Kind: "fail", Group: m.Group, Error: "not-authorised",
			Value: text, Permissions: []string{}})
	}
	s.mu.Lock()
	already := c.group != nil
	s.mu.Unlock()
	if already {
		fail("already joined")
		return
	}
	desc, err := loadGroup(s.cfg.groupsDir, m.Group, time.Now())
	if err != nil {
		log.Printf("join %q: %v", m.Group, err)
		fail("group does not exist")
		return
	}
	if desc.redirect != "" {
		// The group lives elsewhere: every join is sent there, whoever asks.
		c.send(&message{Type: "joined", Kind: "redirect", Group: m.Group, Value: desc.redirect,
			Permissions: []string{}})
		return
	}
	if m.Token == "" {
		fail("not authorised")
		return
	}
	claims, err := verifyToken(m.Token, desc.keys, s.location(m.Group), time.Now())
	if err != nil {
		log.Printf("join %q refused: %v", m.Group, err)
		fail("not authorised")
		return
	}
	username := claims.Sub
	if username == "" && m.Username != nil {
		username = *m.Username
	}
	perms := claims.Permissions
	if perms == nil {
		perms = []string{}
	}

	s.mu.Lock()
	g := s.groups[m.Group]
	if g == nil {
		g = &group{name: m.Group, codecs: desc.codecs}
		s.groups[m.Group] = g
	}
	others := append([]*client(nil), g.clients...)
	g.clients = append(g.clients, c)
	c.group, c.username, c.permissions = g, username, perms
	// A join may carry the user's first data, so that the others never see it without.
	c.data = copyData(m.Data)
	// The users table the newcomer gets: the others in join order, then itself.
	var table []*message
	for _, o := range others {
		table = append(table, userMessageLocked("add", o))
	}
	self := userMessageLocked("add", c)
	rtc := s.rtcConfigurationLocked()
	s.mu.Unlock()
	log.Printf("%s joined %q as %q", c.id, g.name, username)

	c.send(&message{Type: "joined", Kind: "join", Group: g.name, Username: strPtr(username),
		Permissions:      perms,
		Status:           map[string]any{"name": g.name, "location": s.location(g.name), "authServer": desc.authServer},
		RTCConfiguration: rtc})
	for _, m := range table {
		c.send(m)
	}
	c.send(self)
	for _, o := range others {
		o.send(self)
	}
}

func (s *server) rtcConfigurationLocked() map[string]any {
	if s.rtcConfiguration == nil {
		return map[string]any{"iceServers": []any{}}
	}
	return s.rtcConfiguration
}

// userMessageLocked describes member c (srv.mu held: it reads c's membership).
func userMessageLocked(kind string, c *client) *message {
	return &message{Type: "user", Kind: kind, ID: c.id, Username: strPtr(c.username),
		Permissions: c.permissions, Status: map[string]any{}, Data: copyData(c.data)}
}

// leave takes c out of its group, closes its streams and tells the others.
func (s *server) leave(c *client) {
	s.mu.Lock()
	g := c.group
	if g == nil {
		s.mu.Unlock()
		return
	}
	c.group = nil
	for i, o := range g.clients {
		if o == c {
			g.clients = append(g.clients[:i], g.clients[i+1:]...)
			break
		}
	}
	others := append([]*client(nil), g.clients...)
	if len(g.clients) == 0 {
		delete(s.groups, g.name)
	}
	ups, downs := c.streamsLocked()
	c.request = nil
	c.data = nil
	gone := &message{Type: "user", Kind: "delete", ID: c.id, Username: strPtr(c.username)}
	s.mu.Unlock()

	for _, u := range ups {
		s.closeUp(u)
	}
	for _, d := range downs {
		s.closeDown(d, false)
	}
	for _, o := range others {
		o.send(gone)
	}
	log.Printf("%s left %q", c.id, g.name)
}

// membersExcept lists the members of c's group other than c.
func (s *server) membersExcept(c *client) []*client {
	s.mu.Lock()
	defer s.mu.Unlock()
	if c.group == nil {
		return nil
	}
	var out []*client
	for _, o := range c.group.clients {
		if o != c {
			out = append(out, o)
		}
	}
	return out
}
