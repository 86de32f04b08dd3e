package main

// Down streams: one publisher's stream as one subscriber receives it. This server offers;
// a stream that gains a track is renegotiated under the same id.

import (
	"errors"
	"log"
	"sync"
	"time"

	"github.com/pion/rtcp"
	"github.com/pion/webrtc/v4"
)

type downStream struct {
	peerLink
	id    string
	up    *upStream
	owner *client

	mu          sync.Mutex
	tracks      map[*forwardTrack]bool
	negotiating bool // an offer is out and its answer not yet in
	again       bool // a change arrived meanwhile: offer again after the answer
	restart     bool
	closed      bool
	// Counts every offer sent and every answer taken, so that a late answer timer knows
	// it is stale.
	round      uint64
	unanswered int // offers in a row whose answer did not come in time
	answerWait *time.Timer
}

// wantedKinds reads which kinds of the label's streams c asked for ("" is the default).
func (c *client) wantedKinds(label string) map[webrtc.RTPCodecType]bool {
	c.srv.mu.Lock()
	defer c.srv.mu.Unlock()
	kinds, ok := c.request[label]
	if !ok {
		kinds = c.request[""]
	}
	out := map[webrtc.RTPCodecType]bool{}
	for _, k := range kinds {
		switch k {
		case "audio":
			out[webrtc.RTPCodecTypeAudio] = true
		case "video", "video-low":
			out[webrtc.RTPCodecTypeVideo] = true
		}
	}
	return out
}

// subscribe brings c's down stream of u in line with u's tracks and c's request.
func (c *client) subscribe(u *upStream) {
	c.subMu.Lock()
	defer c.subMu.Unlock()
	kinds := c.wantedKinds(u.label)
	var want []*forwardTrack
	for _, t := range u.trackList() {
		if kinds[t.kind] {
			want = append(want, t)
		}
	}
	s := c.srv
	s.mu.Lock()
	var d *downStream
	for _, x := range c.down {
		if x.up == u {
			d = x
		}
	}
	gone := c.group == nil || u.closed
	s.mu.Unlock()
	if gone {
		return
	}
	if len(want) == 0 {
		if d != nil {
			s.closeDown(d, true)
		}
		return
	}
	if d == nil {
		var err error
		if d, err = s.newDownStream(c, u); err != nil {
			log.Printf("%s: down stream of %s: %v", c.id, u.id, err)
			return
		}
	}
	if d.addTracks(want) {
		d.negotiate(false)
	}
}

func (s *server) newDownStream(c *client, u *upStream) (*downStream, error) {
	id := randomID()
	link, err := s.newPeerLink(c, id)
	if err != nil {
		return nil, err
	}
	d := &downStream{peerLink: link, id: id, up: u, owner: c, tracks: map[*forwardTrack]bool{}}
	link.pc.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		if state == webrtc.PeerConnectionStateConnected {
			for _, t := range d.trackList() {
				t.requestKeyframe()
			}
		}
	})
	if s.beforeDownRegistered != nil {
		s.beforeDownRegistered(d)
	}
	s.mu.Lock()
	// The subscriber left, or the stream closed, while this was being made: nobody would
	// close it.
	gone := c.group == nil || u.closed
	if !gone {
		c.down[d.id] = d
	}
	s.mu.Unlock()
	if gone {
		_ = link.pc.Close()
		return nil, errors.New("the subscriber has left or the stream has closed")
	}
	return d, nil
}

func (d *downStream) trackList() []*forwardTrack {
	d.mu.Lock()
	defer d.mu.Unlock()
	out := make([]*forwardTrack, 0, len(d.tracks))
	for t := range d.tracks {
		out = append(out, t)
	}
	return out
}

// addTracks adds the tracks d lacks; it reports whether anything was added.
func (d *downStream) addTracks(want []*forwardTrack) bool {
	added := false
	for _, t := range want {
		d.mu.Lock()
		have := d.tracks[t] || d.closed
		d.mu.Unlock()
		if have {
			continue
		}
		sender, err := d.pc.AddTrack(t.local)
		if err != nil {
			log.Printf("down %s: %v", d.id, err)
			continue
		}
		d.mu.Lock()
		d.tracks[t] = true
		d.mu.Unlock()
		added = true
		go readReceiverReports(sender, t)
	}
	return added
}

// readReceiverReports drains the subscriber's RTCP (the interceptors need it read) and
// passes its requests for a new picture on to the publisher.
func readReceiverReports(sender *webrtc.RTPSender, t *forwardTrack) {
	for {
		packets, _, err := sender.ReadRTCP()
		if err != nil {
			return
		}
		for _, p := range packets {
			switch p.(type) {
			case *rtcp.PictureLossIndication, *rtcp.FullIntraRequest:
				t.requestKeyframe()
			}
		}
	}
}

// negotiate sends an offer, or notes that one is due once the outstanding answer is in.
func (d *downStream) negotiate(restart bool) {
	d.mu.Lock()
	if d.closed {
		d.mu.Unlock()
		return
	}
	if d.negotiating {
		d.again, d.restart = true, d.restart || restart
		d.mu.Unlock()
		return
	}
	d.negotiating = true
	d.round++
	round := d.round
	d.mu.Unlock()
	d.offer(round, restart)
}

// offer sends an offer for the given round and waits for its answer.
func (d *downStream) offer(round uint64, restart bool) {
	offer, err := d.pc.CreateOffer(&webrtc.OfferOptions{ICERestart: restart})
	if err == nil {
		err = d.pc.SetLocalDescription(offer)
	}
	if err != nil {
		log.Printf("down %s: offer: %v", d.id, err)
		d.owner.srv.closeDown(d, true)
		return
	}
	d.sendOffer(round)
	d.ice.flush()
}

// sendOffer sends the pending offer and starts waiting for its answer.
func (d *downStream) sendOffer(round uint64) {
	pub := d.up.owner
	d.owner.srv.mu.Lock()
	username := pub.username
	d.owner.srv.mu.Unlock()
	d.owner.send(&message{Type: "offer", ID: d.id, Label: d.up.label, Source: pub.id,
		Username: strPtr(username), SDP: d.pc.LocalDescription().SDP})
	d.mu.Lock()
	if !d.closed && d.round == round {
		d.answerWait = time.AfterFunc(d.owner.srv.limits.answerTimeout, func() { d.answerLate(round) })
	}
	d.mu.Unlock()
}

// answerLate runs when the offer of a round got no answer in time. The client may have lost
// it: the same offer goes out once more (a change that waits for the answer still waits),
// and a second silence closes the stream so that it does not hold its peer connection for
// ever.
func (d *downStream) answerLate(round uint64) {
	d.mu.Lock()
	if d.closed || !d.negotiating || d.round != round {
		d.mu.Unlock()
		return
	}
	d.unanswered++
	giveUp := d.unanswered >= 2
	d.round++
	round = d.round
	d.mu.Unlock()
	if giveUp {
		log.Printf("down %s: no answer to two offers, closing", d.id)
		d.owner.srv.closeDown(d, true)
		return
	}
	log.Printf("down %s: no answer in %s, offering again", d.id, d.owner.srv.limits.answerTimeout)
	d.sendOffer(round)
}

func (d *downStream) gotAnswer(sdp string) {
	if err := d.pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: sdp}); err != nil {
		log.Printf("down %s: answer: %v", d.id, err)
		d.owner.srv.closeDown(d, true)
		return
	}
	d.remoteICE.flush()
	d.mu.Lock()
	d.negotiating = false
	d.round++
	d.unanswered = 0
	if d.answerWait != nil {
		d.answerWait.Stop()
	}
	again, restart := d.again, d.restart
	d.again, d.restart = false, false
	d.mu.Unlock()
	if again {
		d.negotiate(restart)
	}
}

// closeDown ends a down stream; tell says whether the subscriber gets a "close".
func (s *server) closeDown(d *downStream, tell bool) {
	d.mu.Lock()
	already := d.closed
	d.closed = true
	if d.answerWait != nil {
		d.answerWait.Stop()
	}
	d.mu.Unlock()
	if already {
		return
	}
	s.mu.Lock()
	if d.owner.down[d.id] == d {
		delete(d.owner.down, d.id)
	}
	s.mu.Unlock()
	if tell {
		d.owner.send(&message{Type: "close", ID: d.id})
	}
	_ = d.pc.Close()
}
