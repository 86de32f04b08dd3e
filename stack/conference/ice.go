package main

// Trickle ICE in both directions. Local candidates wait until the offer or answer they belong
// to has been sent (a client drops candidates for a stream it does not know yet); remote
// candidates wait until the remote description is set.

import (
	"log"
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
	pc, err := s.api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		return peerLink{}, err
	}
	l := peerLink{pc: pc, ice: newICESender(c, id), remoteICE: &iceReceiver{pc: pc}}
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
