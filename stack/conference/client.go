package main

// One WebSocket connection: the handshake, keep-alive and the dispatch of every message.

import (
	"encoding/json"
	"log"
	"sync"
	"time"

	"github.com/gorilla/websocket"
)

// A client that stays silent this long is gone (clients ping after 15 s of silence).
const readTimeout = 90 * time.Second

// Ids travel in every message about a member; a longer one is no id a client makes.
const maxIDLength = 256

type client struct {
	srv       *server
	conn      *websocket.Conn
	out       chan *message
	done      chan struct{}
	closeOnce sync.Once
	subMu     sync.Mutex // one subscription change at a time, so no stream is made twice

	// Set once by the handshake (under srv.mu, through server.register), before any other
	// goroutine can reach c; only read after that.
	id string

	// Guarded by srv.mu.
	group       *group
	username    string
	permissions []string
	data        map[string]any // the user data the member sets on itself
	request     map[string][]string
	up          map[string]*upStream
	down        map[string]*downStream
}

func newClient(s *server, conn *websocket.Conn) *client {
	return &client{srv: s, conn: conn, out: make(chan *message, 512), done: make(chan struct{}),
		up: map[string]*upStream{}, down: map[string]*downStream{}}
}

// send queues a message; a client that cannot keep up is dropped rather than stalling
// the senders (which may be another client's media callbacks).
func (c *client) send(m *message) {
	select {
	case <-c.done:
	case c.out <- m:
	default:
		log.Printf("%s: send queue full, closing", c.id)
		c.close()
	}
}

func (c *client) close() {
	c.closeOnce.Do(func() {
		close(c.done)
		_ = c.conn.Close()
	})
}

func (c *client) writeLoop() {
	for {
		select {
		case <-c.done:
			return
		case m := <-c.out:
			_ = c.conn.SetWriteDeadline(time.Now().Add(10 * time.Second))
			if err := c.conn.WriteJSON(m); err != nil {
				log.Printf("%s: writing: %v", c.id, err)
				c.close()
				return
			}
		}
	}
}

// refuse tells the client why it is being dropped, gives the message a moment to leave,
// and returns; the read loop's end closes the socket.
func (c *client) refuse(text string) {
	c.send(&message{Type: "usermessage", Kind: "error", Value: text})
	time.Sleep(100 * time.Millisecond)
}

func (c *client) readLoop() {
	handshaken := false
	defer func() {
		c.close()
		if handshaken {
			c.srv.leave(c)
			c.srv.unregister(c)
		}
	}()
	c.conn.SetReadLimit(1 << 20)
	for {
		_ = c.conn.SetReadDeadline(time.Now().Add(readTimeout))
		_, data, err := c.conn.ReadMessage()
		if err != nil {
			if !websocket.IsCloseError(err, websocket.CloseNormalClosure, websocket.CloseGoingAway) {
				log.Printf("%s: reading: %v", c.id, err)
			}
			return
		}
		var m message
		if err := json.Unmarshal(data, &m); err != nil {
			log.Printf("%s: bad message: %v", c.id, err)
			return
		}
		if !handshaken {
			if m.Type != "handshake" || !contains(m.Version, "2") {
				c.refuse("expected a handshake with version 2")
				return
			}
			id := m.ID
			if id == "" {
				id = randomID()
			}
			if len(id) > maxIDLength {
				c.refuse("the id is too long")
				return
			}
			if !c.srv.register(c, id) {
				log.Printf("handshake refused: id %q is in use", id)
				c.refuse("the id " + id + " is already in use on this server")
				return
			}
			handshaken = true
			c.send(&message{Type: "handshake", Version: []string{"2"}})
			continue
		}
		c.dispatch(&m)
	}
}

func (c *client) dispatch(m *message) {
	s := c.srv
	switch m.Type {
	case "ping":
		c.send(&message{Type: "pong"})
	case "pong", "handshake":
	case "join":
		if m.Kind == "leave" {
			s.leave(c)
			c.send(&message{Type: "joined", Kind: "leave", Group: m.Group, Permissions: []string{}})
		} else {
			s.join(c, m)
		}
	case "request":
		var req map[string][]string
		if err := json.Unmarshal(m.Request, &req); err != nil {
			log.Printf("%s: bad request: %v", c.id, err)
			return
		}
		s.mu.Lock()
		c.request = req
		s.mu.Unlock()
		for _, o := range s.membersExcept(c) {
			for _, u := range o.upStreams() {
				if u.ready() {
					c.subscribe(u)
				}
			}
		}
	case "requestStream":
		var kinds []string
		if err := json.Unmarshal(m.Request, &kinds); err != nil {
			log.Printf("%s: bad requestStream: %v", c.id, err)
			return
		}
		if d := c.findDown(m.ID); d != nil {
			d.mu.Lock()
			d.request, d.requested = kinds, true
			d.mu.Unlock()
			c.subscribe(d.up)
		}
	case "offer":
		s.gotOffer(c, m)
	case "answer":
		if d := c.findDown(m.ID); d != nil {
			d.gotAnswer(m.SDP)
		}
	case "ice":
		c.gotRemoteICE(m)
	case "renegotiate":
		if d := c.findDown(m.ID); d != nil {
			d.negotiate(true)
		}
	case "close":
		if u := c.findUp(m.ID); u != nil {
			s.closeUp(u)
		}
	case "abort":
		if d := c.findDown(m.ID); d != nil {
			s.closeDown(d, true)
		}
	case "useraction":
		c.gotUserAction(m)
	case "usermessage":
		c.gotUserMessage(m)
	case "chat":
		c.gotChat(m, time.Now())
	default:
		// group actions: not used by the program; ignored.
	}
}

func contains(list []string, v string) bool {
	for _, x := range list {
		if x == v {
			return true
		}
	}
	return false
}

func (c *client) joined() (bool, []string) {
	c.srv.mu.Lock()
	defer c.srv.mu.Unlock()
	return c.group != nil, c.permissions
}

func (c *client) findUp(id string) *upStream {
	c.srv.mu.Lock()
	defer c.srv.mu.Unlock()
	return c.up[id]
}

func (c *client) findDown(id string) *downStream {
	c.srv.mu.Lock()
	defer c.srv.mu.Unlock()
	return c.down[id]
}

func (c *client) upStreams() []*upStream {
	c.srv.mu.Lock()
	defer c.srv.mu.Unlock()
	out := make([]*upStream, 0, len(c.up))
	for _, u := range c.up {
		out = append(out, u)
	}
	return out
}

// streamsLocked empties c's stream tables and returns what they held (srv.mu held).
func (c *client) streamsLocked() ([]*upStream, []*downStream) {
	var ups []*upStream
	var downs []*downStream
	for _, u := range c.up {
		ups = append(ups, u)
	}
	for _, d := range c.down {
		downs = append(downs, d)
	}
	c.up, c.down = map[string]*upStream{}, map[string]*downStream{}
	return ups, downs
}

func (c *client) gotRemoteICE(m *message) {
	if m.Candidate == nil {
		return
	}
	if u := c.findUp(m.ID); u != nil {
		u.addRemoteICE(*m.Candidate)
	} else if d := c.findDown(m.ID); d != nil {
		d.addRemoteICE(*m.Candidate)
	}
}
