package main

// Trickle ICE in both directions. Local candidates wait until the offer or answer they belong
// to has been sent (a client drops candidates for a stream it does not know yet); remote
// candidates wait until the remote description is set.

import (
	"log"
	"sync"

	"github.com/pion/webrtc/v4"
)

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

type iceReceiver struct {
	pc      *webrtc.PeerConnection
	mu      sync.Mutex
	pending []webrtc.ICECandidateInit
}

func (r *iceReceiver) add(cand webrtc.ICECandidateInit) {
	r.mu.Lock()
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

func (r *iceReceiver) flush() {
	r.mu.Lock()
	pending := r.pending
	r.pending = nil
	r.mu.Unlock()
	for _, cand := range pending {
		if err := r.pc.AddICECandidate(cand); err != nil {
			log.Printf("remote candidate: %v", err)
		}
	}
}
