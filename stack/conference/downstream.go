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

	mu     sync.Mutex
	tracks map[*forwardTrack]bool // audio, on the publisher's shared tracks
	video  *videoSink             // nil until the receiver gets video of this stream
	// The receiver's own "requestStream" for this stream; until one comes (requested
	// false) the stream follows the receiver's "request" for its label.
	request     []string
	requested   bool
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

// wants reads what c asked for of u: the down stream's own request if it has one, else
// the request for u's label, else the default (the empty label).
func (c *client) wants(u *upStream, d *downStream) (audio bool, video layerWant) {
	if d != nil {
		d.mu.Lock()
		request, requested := d.request, d.requested
		d.mu.Unlock()
		if requested {
			return wantsOf(request)
		}
	}
	c.srv.mu.Lock()
	kinds, ok := c.request[u.label]
	if !ok {
		kinds = c.request[""]
	}
	c.srv.mu.Unlock()
	return wantsOf(kinds)
}

// subscribe brings c's down stream of u in line with u's tracks and c's request.
func (c *client) subscribe(u *upStream) {
	c.subMu.Lock()
	defer c.subMu.Unlock()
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
	audio, video := c.wants(u, d)
	var want []*forwardTrack
	for _, t := range u.trackList() {
		if audio && t.kind == webrtc.RTPCodecTypeAudio {
			want = append(want, t)
		}
	}
	layers := u.videoLayers()
	if video == wantNoVideo {
		layers = nil
	}
	if len(want) == 0 && len(layers) == 0 {
		if d != nil {
			if sink := d.videoSink(); sink != nil {
				// Tracks are never taken out of a negotiated stream: the video just stops.
				sink.retarget(wantNoVideo, nil)
			} else {
				s.closeDown(d, true)
			}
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
	added := d.addTracks(want)
	sink := d.videoSink()
	if sink == nil && len(layers) > 0 {
		sink = d.addVideo(layers[0])
		added = added || sink != nil
	}
	if sink != nil {
		sink.retarget(video, layers)
	}
	if added {
		d.negotiate(false)
	}
}

func (d *downStream) videoSink() *videoSink {
	d.mu.Lock()
	defer d.mu.Unlock()
	return d.video
}

// addVideo gives the receiver its own video track, made like the publisher's first layer.
func (d *downStream) addVideo(layer *forwardTrack) *videoSink {
	codec := layer.codec
	local, err := webrtc.NewTrackLocalStaticRTP(codec, "video", d.up.id)
	if err != nil {
		log.Printf("down %s: %v", d.id, err)
		return nil
	}
	// A connection already up (a camera added to a running stream) takes packets at once.
	sink := &videoSink{local: local, codec: codec.MimeType, live: d.pc.ConnectionState() == webrtc.PeerConnectionStateConnected}
	sender, err := d.pc.AddTrack(local)
	if err != nil {
		log.Printf("down %s: %v", d.id, err)
		return nil
	}
	d.mu.Lock()
	if d.closed {
		d.mu.Unlock()
		return nil
	}
	d.video = sink
	d.mu.Unlock()
	d.up.addSink(sink)
	go readReceiverReports(sender, func() {
		if t := sink.layerRequest(); t != nil {
			t.requestKeyframe()
		}
	})
	return sink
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
			if sink := d.videoSink(); sink != nil {
				if t := sink.goLive(); t != nil {
					t.requestKeyframe()
				}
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
		go readReceiverReports(sender, t.requestKeyframe)
	}
	return added
}

// readReceiverReports drains the subscriber's RTCP (the interceptors need it read) and
// passes its requests for a new picture on to the publisher.
func readReceiverReports(sender *webrtc.RTPSender, keyframe func()) {
	for {
		packets, _, err := sender.ReadRTCP()
		if err != nil {
			return
		}
		for _, p := range packets {
			switch p.(type) {
			case *rtcp.PictureLossIndication, *rtcp.FullIntraRequest:
				keyframe()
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
	sink := d.video
	d.mu.Unlock()
	if already {
		return
	}
	if sink != nil {
		d.up.removeSink(sink)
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
