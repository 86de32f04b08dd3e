package main

// Up streams: media a client publishes. The client offers, this server answers, and every
// received track is copied into a local track that the group's other members receive.

import (
	"errors"
	"fmt"
	"log"
	"sync"
	"time"

	"github.com/pion/rtcp"
	"github.com/pion/webrtc/v4"
)

type forwardTrack struct {
	up    *upStream
	kind  webrtc.RTPCodecType
	rid   string // the simulcast layer's name; empty for a single layer
	ssrc  uint32
	codec webrtc.RTPCodecCapability
	// Audio: one track every subscriber's peer connection sends. Video goes through each
	// subscriber's videoSink instead (layers.go), so this is nil.
	local *webrtc.TrackLocalStaticRTP
}

type upStream struct {
	peerLink
	id, label string
	owner     *client

	// Guarded by srv.mu. Set by closeUp in the same hold of the lock that collects the down
	// streams to close, and checked where a down stream is registered: so a settle timer or
	// a late track cannot subscribe anyone once the stream is closed.
	closed bool

	mu       sync.Mutex
	tracks   []*forwardTrack
	rids     []string // the video layers the last offer announced, highest first
	sinks    map[*videoSink]bool
	expected int  // tracks the last offer announced
	settled  bool // waited long enough for tracks that may never send
	settle   *time.Timer
}

var (
	errNotJoined      = errors.New("not joined")
	errTooManyStreams = errors.New("too many streams")
)

func (s *server) gotOffer(c *client, m *message) {
	joined, perms := c.joined()
	if !joined || !contains(perms, permissionPresent) {
		c.send(&message{Type: "abort", ID: m.ID})
		return
	}
	u := c.findUp(m.ID)
	if u == nil && m.Replace == "" {
		s.mu.Lock()
		err := s.mayPublishLocked(c)
		s.mu.Unlock()
		if err != nil {
			// Refused before any peer connection is made for it.
			log.Printf("%s: up stream %s: %v", c.id, m.ID, err)
			c.send(&message{Type: "abort", ID: m.ID})
			return
		}
	}
	if u == nil {
		if m.Replace != "" {
			if old := c.findUp(m.Replace); old != nil {
				s.closeUp(old)
			}
		}
		var err error
		if u, err = s.newUpStream(c, m.ID, m.Label); err != nil {
			log.Printf("%s: up stream %s: %v", c.id, m.ID, err)
			c.send(&message{Type: "abort", ID: m.ID})
			return
		}
	}
	if err := u.answer(m.SDP); err != nil {
		log.Printf("%s: answering %s: %v", c.id, m.ID, err)
		c.send(&message{Type: "abort", ID: m.ID})
		s.closeUp(u)
	}
}

func (s *server) newUpStream(c *client, id, label string) (*upStream, error) {
	if id == "" {
		return nil, fmt.Errorf("offer without id")
	}
	link, err := s.newPeerLink(c, id)
	if err != nil {
		return nil, err
	}
	u := &upStream{peerLink: link, id: id, label: label, owner: c}
	pc := link.pc
	pc.OnICEConnectionStateChange(func(state webrtc.ICEConnectionState) {
		if state == webrtc.ICEConnectionStateFailed {
			// The publisher is the offerer: ask it for an ICE restart.
			c.send(&message{Type: "renegotiate", ID: id})
		}
	})
	pc.OnTrack(func(remote *webrtc.TrackRemote, _ *webrtc.RTPReceiver) { s.gotTrack(u, remote) })
	s.mu.Lock()
	err = s.mayPublishLocked(c)
	if err == nil {
		c.up[id] = u
	}
	s.mu.Unlock()
	if err != nil {
		_ = pc.Close()
		return nil, err
	}
	return u, nil
}

// mayPublishLocked says whether c may add an up stream (srv.mu held).
func (s *server) mayPublishLocked(c *client) error {
	if c.group == nil {
		return errNotJoined
	}
	if len(c.up) >= s.limits.upStreamsPerConnection {
		return errTooManyStreams
	}
	n := 0
	for _, o := range c.group.clients {
		if o.username == c.username {
			n += len(o.up)
		}
	}
	if n >= s.limits.upStreamsPerUser {
		return errTooManyStreams
	}
	return nil
}

func (u *upStream) answer(sdp string) error {
	u.mu.Lock()
	u.rids = ridOrder(sdp)
	u.mu.Unlock()
	if err := u.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: sdp}); err != nil {
		return err
	}
	u.remoteICE.flush()
	answer, err := u.pc.CreateAnswer(nil)
	if err != nil {
		return err
	}
	if err := u.pc.SetLocalDescription(answer); err != nil {
		return err
	}
	u.owner.send(&message{Type: "answer", ID: u.id, SDP: u.pc.LocalDescription().SDP})
	u.ice.flush()
	u.expectTracks()
	return nil
}

// expectTracks notes how many tracks the publisher announced, so that subscribers get one
// offer with all of them rather than one offer per arriving track.
func (u *upStream) expectTracks() {
	n := 0
	for _, t := range u.pc.GetTransceivers() {
		if d := t.Direction(); d == webrtc.RTPTransceiverDirectionRecvonly || d == webrtc.RTPTransceiverDirectionSendrecv {
			n++
		}
	}
	u.mu.Lock()
	u.expected, u.settled = n, false
	if u.settle != nil {
		u.settle.Stop()
	}
	u.settle = time.AfterFunc(u.owner.srv.limits.settleDelay, func() {
		u.mu.Lock()
		u.settled = true
		u.mu.Unlock()
		u.owner.srv.offerToSubscribers(u)
	})
	u.mu.Unlock()
}

// ready says whether subscribers may be offered the stream now.
func (u *upStream) ready() bool {
	u.mu.Lock()
	defer u.mu.Unlock()
	return u.settled || len(u.tracks) >= u.expected
}

func (s *server) offerToSubscribers(u *upStream) {
	if !u.ready() {
		return
	}
	for _, o := range s.membersExcept(u.owner) {
		o.subscribe(u)
	}
}

func (s *server) gotTrack(u *upStream, remote *webrtc.TrackRemote) {
	ft := &forwardTrack{up: u, kind: remote.Kind(), rid: remote.RID(), ssrc: uint32(remote.SSRC()),
		codec: remote.Codec().RTPCodecCapability}
	if ft.kind == webrtc.RTPCodecTypeAudio {
		u.mu.Lock()
		trackID := fmt.Sprintf("%s-%d", remote.Kind(), len(u.tracks))
		u.mu.Unlock()
		local, err := webrtc.NewTrackLocalStaticRTP(ft.codec, trackID, u.id)
		if err != nil {
			log.Printf("up %s: %v", u.id, err)
			return
		}
		ft.local = local
	}
	u.mu.Lock()
	u.tracks = append(u.tracks, ft)
	u.mu.Unlock()
	log.Printf("up %s (%s) of %s: %s track %s %s", u.id, u.label, u.owner.id, remote.Kind(), remote.Codec().MimeType, ft.rid)

	if ft.kind == webrtc.RTPCodecTypeVideo {
		// A new layer may be the one a receiver waits for.
		u.retargetSinks()
	}
	s.offerToSubscribers(u)
	if ft.local != nil {
		buf := make([]byte, 1500)
		for {
			n, _, err := remote.Read(buf)
			if err != nil {
				return
			}
			if _, err := ft.local.Write(buf[:n]); err != nil {
				log.Printf("up %s: forwarding: %v", u.id, err)
				return
			}
		}
	}
	for {
		p, _, err := remote.ReadRTP()
		if err != nil {
			return
		}
		// The publisher's header extensions carry its own numbering (and the rid): each
		// receiver's connection adds the extensions it negotiated.
		p.Header.Extension, p.Header.Extensions, p.Header.ExtensionProfile = false, nil, 0
		now := time.Now()
		for _, sink := range u.sinkList() {
			sink.forward(ft, p, now)
		}
	}
}

func (u *upStream) sinkList() []*videoSink {
	u.mu.Lock()
	defer u.mu.Unlock()
	out := make([]*videoSink, 0, len(u.sinks))
	for s := range u.sinks {
		out = append(out, s)
	}
	return out
}

func (u *upStream) addSink(s *videoSink) {
	u.mu.Lock()
	defer u.mu.Unlock()
	if u.sinks == nil {
		u.sinks = map[*videoSink]bool{}
	}
	u.sinks[s] = true
}

func (u *upStream) removeSink(s *videoSink) {
	u.mu.Lock()
	defer u.mu.Unlock()
	delete(u.sinks, s)
}

// retargetSinks lets every receiver re-pick its layer among those that exist now.
func (u *upStream) retargetSinks() {
	layers := u.videoLayers()
	for _, s := range u.sinkList() {
		s.mu.Lock()
		want := s.want
		s.mu.Unlock()
		s.retarget(want, layers)
	}
}

func (u *upStream) trackList() []*forwardTrack {
	u.mu.Lock()
	defer u.mu.Unlock()
	return append([]*forwardTrack(nil), u.tracks...)
}

// requestKeyframe asks the publisher for a fresh picture, for a receiver that joined late
// or lost one.
func (t *forwardTrack) requestKeyframe() {
	if t.kind != webrtc.RTPCodecTypeVideo {
		return
	}
	_ = t.up.pc.WriteRTCP([]rtcp.Packet{&rtcp.PictureLossIndication{MediaSSRC: t.ssrc}})
}

// closeUp ends an up stream and every down stream made from it.
func (s *server) closeUp(u *upStream) {
	s.mu.Lock()
	if u.closed {
		s.mu.Unlock()
		return
	}
	u.closed = true
	if u.owner.up[u.id] == u {
		delete(u.owner.up, u.id)
	}
	var downs []*downStream
	for _, g := range s.groups {
		for _, o := range g.clients {
			for _, d := range o.down {
				if d.up == u {
					downs = append(downs, d)
				}
			}
		}
	}
	s.mu.Unlock()
	for _, d := range downs {
		s.closeDown(d, true)
	}
	u.mu.Lock()
	if u.settle != nil {
		u.settle.Stop()
	}
	u.mu.Unlock()
	_ = u.pc.Close()
}
