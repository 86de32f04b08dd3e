package main

// Trickle ICE in both directions. Local candidates wait until the offer or answer they belong
// to has been sent (a client drops candidates for a stream it does not know yet); remote
// candidates wait until the remote description is set.

import (
	"log"
	"strings"
	"sync"

	"github.com/pion/webrtc/v4"
)

// peerLink is what up and down streams share: a peer connection and its trickle ICE with
// one client under one stream id.
type peerLink struct {
	pc        *webrtc.PeerConnection
	ice       *iceSender
	remoteICE *iceReceiver
}

func (s *server) newPeerLink(c *client, id string) (peerLink, error) {
	s.mu.Lock()
	codecs := defaultCodecs
	if c.group != nil {
		codecs = c.group.codecs
	}
	s.mu.Unlock()
	api, err := s.engines.forCodecs(codecs)
	if err != nil {
		return peerLink{}, err
	}
	pc, err := api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		return peerLink{}, err
	}
	l := peerLink{pc: pc, ice: newICESender(c, id),
		remoteICE: &iceReceiver{pc: pc, what: id, limit: s.limits.remoteCandidates}}
	pc.OnICECandidate(func(cand *webrtc.ICECandidate) {
		if cand != nil {
			l.ice.add(cand.ToJSON())
		}
	})
	return l, nil
}

func (l peerLink) addRemoteICE(c webrtc.ICECandidateInit) { l.remoteICE.add(c) }

type iceSender struct {
	c       *client
	id      string
	mu      sync.Mutex
	sent    bool
	pending []webrtc.ICECandidateInit
}

func newICESender(c *client, id string) *iceSender { return &iceSender{c: c, id: id} }

func (b *iceSender) add(cand webrtc.ICECandidateInit) {
	b.mu.Lock()
	if !b.sent {
		b.pending = append(b.pending, cand)
		b.mu.Unlock()
		return
	}
	b.mu.Unlock()
	b.c.send(&message{Type: "ice", ID: b.id, Candidate: &cand})
}

// flush marks the description as sent and sends what waited for it.
func (b *iceSender) flush() {
	b.mu.Lock()
	b.sent = true
	pending := b.pending
	b.pending = nil
	b.mu.Unlock()
	for i := range pending {
		b.c.send(&message{Type: "ice", ID: b.id, Candidate: &pending[i]})
	}
}

// iceReceiver takes the client's candidates for one stream: at most `limit` per ICE
// generation (an ICE restart, which gives new credentials, starts a new count), held back
// until the remote description is set. A browser sends a handful; without the cap, a flood
// of candidates would grow the server's memory without end.
type iceReceiver struct {
	pc    *webrtc.PeerConnection
	what  string
	limit int

	mu      sync.Mutex
	pending []webrtc.ICECandidateInit
	taken   int    // candidates of this generation, pending or given to ICE
	ufrag   string // the remote ICE username fragment the count is for
	dropped bool   // the cap was reached and logged
}

func (r *iceReceiver) add(cand webrtc.ICECandidateInit) {
	r.mu.Lock()
	if r.taken >= r.limit {
		first := !r.dropped
		r.dropped = true
		r.mu.Unlock()
		if first {
			log.Printf("stream %s: more than %d remote candidates, dropping the rest", r.what, r.limit)
		}
		return
	}
	r.taken++
	if r.pc.RemoteDescription() == nil {
		r.pending = append(r.pending, cand)
		r.mu.Unlock()
		return
	}
	r.mu.Unlock()
	if err := r.pc.AddICECandidate(cand); err != nil {
		log.Printf("remote candidate: %v", err)
	}
}

// flush runs after each remote description: it gives ICE what waited for the description
// and starts a new count when the description restarted ICE.
func (r *iceReceiver) flush() {
	ufrag := ""
	if desc := r.pc.RemoteDescription(); desc != nil {
		ufrag = iceUfrag(desc.SDP)
	}
	r.mu.Lock()
	if ufrag != r.ufrag {
		r.ufrag, r.taken, r.dropped = ufrag, len(r.pending), false
	}
	pending := r.pending
	r.pending = nil
	r.mu.Unlock()
	for _, cand := range pending {
		if err := r.pc.AddICECandidate(cand); err != nil {
			log.Printf("remote candidate: %v", err)
		}
	}
}

// iceUfrag reads the first ICE username fragment of a session description.
func iceUfrag(sdp string) string {
	const attr = "a=ice-ufrag:"
	i := strings.Index(sdp, attr)
	if i < 0 {
		return ""
	}
	rest := sdp[i+len(attr):]
	if j := strings.IndexAny(rest, "\r\n"); j >= 0 {
		rest = rest[:j]
	}
	return rest
}
