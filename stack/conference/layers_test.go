package main

// Simulcast layers through the server: a pion publisher sends two VP8 layers, "h" and "l",
// whose payloads name the layer; a pion subscriber reads which layer it is given.

import (
	"encoding/json"
	"fmt"
	"strings"
	"sync"
	"sync/atomic"
	"testing"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/sdp/v3"
	"github.com/pion/webrtc/v4"
)

func TestWantsOfARequestList(t *testing.T) {
	cases := []struct {
		kinds []string
		audio bool
		video layerWant
	}{
		{nil, false, wantNoVideo},
		{[]string{"audio"}, true, wantNoVideo},
		{[]string{"audio", "video"}, true, wantFull},
		{[]string{"video-low"}, false, wantLow},
		// Both named: the full picture was asked for, whatever the order.
		{[]string{"audio", "video", "video-low"}, true, wantFull},
		{[]string{"video-low", "video"}, false, wantFull},
		{[]string{"screenshare", "VIDEO"}, false, wantNoVideo},
	}
	for _, c := range cases {
		audio, video := wantsOf(c.kinds)
		if audio != c.audio || video != c.video {
			t.Errorf("%q: got audio %v video %v, want %v %v", c.kinds, audio, video, c.audio, c.video)
		}
	}
}

func TestRidOrderIsReadFromTheVideoSection(t *testing.T) {
	sdp := "v=0\r\nm=audio 9 UDP/TLS/RTP/SAVPF 111\r\na=simulcast:send x;y\r\n" +
		"m=video 9 UDP/TLS/RTP/SAVPF 96\r\na=rid:h send\r\na=rid:l send\r\na=simulcast:send h;~l\r\n"
	if got := ridOrder(sdp); len(got) != 2 || got[0] != "h" || got[1] != "l" {
		t.Errorf("got %q, want [h l]", got)
	}
	if got := ridOrder("v=0\r\nm=video 9 UDP/TLS/RTP/SAVPF 96\r\n"); got != nil {
		t.Errorf("a single layer: got %q", got)
	}
}

func TestKeyframeDetection(t *testing.T) {
	cases := []struct {
		name    string
		mime    string
		payload []byte
		want    bool
	}{
		{"vp8 key frame, short descriptor", webrtc.MimeTypeVP8, []byte{0x10, 0x00}, true},
		{"vp8 inter frame", webrtc.MimeTypeVP8, []byte{0x10, 0x01}, false},
		{"vp8 key frame's later packet", webrtc.MimeTypeVP8, []byte{0x00, 0x00}, false},
		{"vp8 key frame after a 15-bit picture id", webrtc.MimeTypeVP8, []byte{0x90, 0x80, 0x81, 0x02, 0x00}, true},
		{"vp8 inter frame after picture id, tl0 and tid", webrtc.MimeTypeVP8, []byte{0x90, 0xe0, 0x05, 0x07, 0x20, 0x01}, false},
		{"vp8 truncated", webrtc.MimeTypeVP8, []byte{0x90, 0x80}, false},
		{"h264 IDR", webrtc.MimeTypeH264, []byte{0x65}, true},
		{"h264 non-IDR", webrtc.MimeTypeH264, []byte{0x41}, false},
		{"h264 STAP-A with SPS", webrtc.MimeTypeH264, []byte{0x18, 0x00, 0x02, 0x67, 0x42}, true},
		{"h264 FU-A start of IDR", webrtc.MimeTypeH264, []byte{0x7c, 0x85}, true},
		{"h264 FU-A middle of IDR", webrtc.MimeTypeH264, []byte{0x7c, 0x05}, false},
		{"vp9 key frame start", webrtc.MimeTypeVP9, []byte{0x08}, true},
		{"vp9 predicted frame", webrtc.MimeTypeVP9, []byte{0x48}, false},
		{"unknown codec never holds a switch", webrtc.MimeTypeAV1, []byte{0x00}, true},
	}
	for _, c := range cases {
		if got := isKeyframe(c.mime, c.payload); got != c.want {
			t.Errorf("%s: got %v", c.name, got)
		}
	}
}

// layeredPublisher sends VP8 layers; each packet is one frame whose last payload byte names
// the layer. keyEvery[rid] says every how many frames the layer sends a key frame (0: never).
type layeredPublisher struct {
	mu       sync.Mutex
	keyEvery map[string]int
}

func (l *layeredPublisher) setKeyEvery(rid string, n int) {
	l.mu.Lock()
	l.keyEvery[rid] = n
	l.mu.Unlock()
}

// publishLayers publishes a video-only stream "cam" whose video has the given rids (one
// empty rid: a single layer) and sends until the test ends.
func (p *testPeer) publishLayers(rids ...string) *layeredPublisher {
	p.t.Helper()
	media := &webrtc.MediaEngine{}
	if err := media.RegisterDefaultCodecs(); err != nil {
		p.t.Fatal(err)
	}
	if err := webrtc.ConfigureSimulcastExtensionHeaders(media); err != nil {
		p.t.Fatal(err)
	}
	pc, err := loopbackAPIWith(p.t, media).NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		p.t.Fatal(err)
	}
	p.t.Cleanup(func() { _ = pc.Close() })
	vp8 := webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8, ClockRate: 90000}
	tracks := map[string]*webrtc.TrackLocalStaticRTP{}
	var sender *webrtc.RTPSender
	for _, rid := range rids {
		var opts []func(*webrtc.TrackLocalStaticRTP)
		if rid != "" {
			opts = append(opts, webrtc.WithRTPStreamID(rid))
		}
		track, err := webrtc.NewTrackLocalStaticRTP(vp8, "video", "cam", opts...)
		if err != nil {
			p.t.Fatal(err)
		}
		tracks[rid] = track
		if sender == nil {
			sender, err = pc.AddTrack(track)
		} else {
			err = sender.AddEncoding(track)
		}
		if err != nil {
			p.t.Fatal(err)
		}
	}
	offer, err := pc.CreateOffer(nil)
	if err != nil {
		p.t.Fatal(err)
	}
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(offer); err != nil {
		p.t.Fatal(err)
	}
	<-gathered
	p.send(&message{Type: "offer", ID: "cam", Label: "camera", SDP: pc.LocalDescription().SDP})
	a := p.next("answer|abort", withID("cam"))
	if a.Type != "answer" {
		p.t.Fatalf("offer refused: %+v", a)
	}
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: a.SDP}); err != nil {
		p.t.Fatal(err)
	}
	// pion leaves the mid and rid header extensions to the application; a browser sends
	// them on every packet of a layer. The ids are those of the offer, which the answer keeps.
	mid := pc.GetTransceivers()[0].Mid()
	l := &layeredPublisher{keyEvery: map[string]int{}}
	for rid := range tracks {
		l.keyEvery[rid] = 5
	}
	go func() {
		// Each layer numbers its packets from its own origin, as a browser's encoders do.
		seq := map[string]uint16{"h": 1000, "l": 50000, "": 7}
		ts := map[string]uint32{"h": 10, "l": 4000000000, "": 99}
		for frame := 0; pc.ConnectionState() != webrtc.PeerConnectionStateClosed; frame++ {
			for rid, track := range tracks {
				l.mu.Lock()
				every := l.keyEvery[rid]
				l.mu.Unlock()
				if every < 0 {
					continue
				}
				inter := byte(1)
				if every > 0 && frame%every == 0 {
					inter = 0
				}
				name := byte('F')
				if rid != "" {
					name = rid[0]
				}
				pkt := &rtp.Packet{Header: rtp.Header{Version: 2, SequenceNumber: seq[rid],
					Timestamp: ts[rid], Marker: true}, Payload: []byte{0x10, inter, name}}
				if rid != "" {
					_ = pkt.Header.SetExtension(extensionID(pc, sdp.SDESMidURI), []byte(mid))
					_ = pkt.Header.SetExtension(extensionID(pc, sdp.SDESRTPStreamIDURI), []byte(rid))
				}
				_ = track.WriteRTP(pkt)
				seq[rid]++
				ts[rid] += 3000
			}
			time.Sleep(20 * time.Millisecond)
		}
	}()
	return l
}

// extensionID reads the id the negotiation gave a header extension of the video section.
func extensionID(pc *webrtc.PeerConnection, uri string) uint8 {
	for _, line := range strings.Split(pc.LocalDescription().SDP, "\n") {
		var id uint8
		var got string
		if n, _ := fmt.Sscanf(strings.TrimSpace(line), "a=extmap:%d %s", &id, &got); n == 2 && got == uri {
			return id
		}
	}
	return 0
}

// layerReceiver answers the first offer of a down stream and records, for every video
// packet, the layer its payload names and its sequence number.
type layerReceiver struct {
	mu     sync.Mutex
	layers []byte
	seqs   []uint16
	id     string
	count  atomic.Int32
}

func receiveLayers(t *testing.T, p *testPeer) *layerReceiver {
	t.Helper()
	offer := p.next("offer", anyMessage)
	pc, err := loopbackAPI(t).NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { _ = pc.Close() })
	r := &layerReceiver{id: offer.ID}
	pc.OnTrack(func(remote *webrtc.TrackRemote, _ *webrtc.RTPReceiver) {
		for {
			pkt, _, err := remote.ReadRTP()
			if err != nil {
				return
			}
			if len(pkt.Payload) < 3 {
				continue
			}
			r.mu.Lock()
			r.layers = append(r.layers, pkt.Payload[len(pkt.Payload)-1])
			r.seqs = append(r.seqs, pkt.SequenceNumber)
			r.mu.Unlock()
			r.count.Add(1)
		}
	})
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.SDP}); err != nil {
		t.Fatal(err)
	}
	answer, err := pc.CreateAnswer(nil)
	if err != nil {
		t.Fatal(err)
	}
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(answer); err != nil {
		t.Fatal(err)
	}
	<-gathered
	p.send(&message{Type: "answer", ID: offer.ID, SDP: pc.LocalDescription().SDP})
	return r
}

// settlesOn waits until the last packets received (n of them) all come from layer.
func (r *layerReceiver) settlesOn(t *testing.T, layer byte) bool {
	t.Helper()
	const n = 5
	deadline := time.Now().Add(5 * time.Second)
	for time.Now().Before(deadline) {
		r.mu.Lock()
		ok := len(r.layers) >= n
		for i := len(r.layers) - n; ok && i < len(r.layers); i++ {
			ok = r.layers[i] == layer
		}
		r.mu.Unlock()
		if ok {
			return true
		}
		time.Sleep(20 * time.Millisecond)
	}
	return false
}

// since returns the layers and sequence numbers of the packets received from index i on.
func (r *layerReceiver) since(i int) ([]byte, []uint16) {
	r.mu.Lock()
	defer r.mu.Unlock()
	return append([]byte(nil), r.layers[i:]...), append([]uint16(nil), r.seqs[i:]...)
}

func (r *layerReceiver) received() int {
	r.mu.Lock()
	defer r.mu.Unlock()
	return len(r.layers)
}

func requestOf(t *testing.T, v any) json.RawMessage {
	raw, err := json.Marshal(v)
	if err != nil {
		t.Fatal(err)
	}
	return raw
}

// What a receiver gets before it asks anything of the stream itself: the request for the
// stream's label, else the default of the empty label.
func TestReceiverGetsTheLayerItsRequestNames(t *testing.T) {
	cases := []struct {
		name    string
		request map[string][]string
		rids    []string
		want    byte
	}{
		{"default full", map[string][]string{"": {"audio", "video"}}, []string{"h", "l"}, 'h'},
		{"default low", map[string][]string{"": {"audio", "video-low"}}, []string{"h", "l"}, 'l'},
		{"all three kinds, as the program asks at a join", map[string][]string{"": {"audio", "video", "video-low"}}, []string{"h", "l"}, 'h'},
		{"the label's own entry wins over the default",
			map[string][]string{"camera": {"video-low"}, "": {"audio", "video"}}, []string{"h", "l"}, 'l'},
		{"low asked of a single layer gets that layer", map[string][]string{"": {"video-low"}}, []string{""}, 'F'},
	}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			ts := startServer(t, nil)
			sub := ts.joined("tamsell/r", "Борис")
			sub.send(&message{Type: "request", Request: requestOf(t, c.request)})
			sub.sync()
			pub := ts.joined("tamsell/r", "Анна")
			pub.publishLayers(c.rids...)
			r := receiveLayers(t, sub)
			if !r.settlesOn(t, c.want) {
				got, _ := r.since(0)
				t.Errorf("want layer %c, received %q", c.want, tail(got))
			}
		})
	}
}

func tail(b []byte) []byte {
	if len(b) > 20 {
		return b[len(b)-20:]
	}
	return b
}

// A receiver moves between layers with requestStream: the old layer goes on until the new
// one starts a key frame, and the receiver sees one stream whose sequence numbers run on.
func TestRequestStreamSwitchesLayersWithoutAGap(t *testing.T) {
	ts := startServer(t, nil)
	sub := ts.joined("tamsell/r", "Борис")
	sub.request()
	sub.sync()
	pub := ts.joined("tamsell/r", "Анна")
	layers := pub.publishLayers("h", "l")
	r := receiveLayers(t, sub)
	if !r.settlesOn(t, 'h') {
		t.Fatal("the full layer never came")
	}

	// The low layer sends no key frame: the receiver keeps the full one meanwhile.
	layers.setKeyEvery("l", 0)
	time.Sleep(100 * time.Millisecond)
	sub.send(&message{Type: "requestStream", ID: r.id, Request: requestOf(t, []string{"audio", "video-low"})})
	sub.sync()
	mark := r.received()
	time.Sleep(300 * time.Millisecond)
	got, _ := r.since(mark)
	if len(got) < 5 {
		t.Fatalf("the picture stalled while the switch waited: %q", got)
	}
	for _, l := range got {
		if l != 'h' {
			t.Fatalf("switched before a key frame of the low layer: %q", got)
		}
	}
	layers.setKeyEvery("l", 5)
	if !r.settlesOn(t, 'l') {
		got, _ := r.since(0)
		t.Fatalf("the low layer never came: %q", tail(got))
	}

	sub.send(&message{Type: "requestStream", ID: r.id, Request: requestOf(t, []string{"audio", "video"})})
	if !r.settlesOn(t, 'h') {
		t.Fatal("the full layer never came back")
	}
	got, seqs := r.since(mark)
	for i := 1; i < len(seqs); i++ {
		if seqs[i] != seqs[i-1]+1 {
			t.Errorf("sequence numbers jump from %d to %d at a switch (%c → %c)",
				seqs[i-1], seqs[i], got[i-1], got[i])
		}
	}

	// A request without video stops the picture; the stream stays.
	sub.send(&message{Type: "requestStream", ID: r.id, Request: requestOf(t, []string{"audio"})})
	sub.sync()
	time.Sleep(100 * time.Millisecond)
	mark = r.received()
	time.Sleep(200 * time.Millisecond)
	if n := r.received() - mark; n != 0 {
		t.Errorf("%d video packets after a request without video", n)
	}
	if m := sub.within("close", withID(r.id), 0); m != nil {
		t.Errorf("the stream was closed: %+v", m)
	}
}

// A receiver whose layer stops (the publisher switched it off) gets the layer that still
// flows, and its own layer again when it comes back.
func TestStalledLayerGivesWayToTheOneThatFlows(t *testing.T) {
	ts := startServer(t, nil)
	sub := ts.joined("tamsell/r", "Борис")
	sub.request()
	sub.sync()
	pub := ts.joined("tamsell/r", "Анна")
	layers := pub.publishLayers("h", "l")
	r := receiveLayers(t, sub)
	if !r.settlesOn(t, 'h') {
		t.Fatal("the full layer never came")
	}
	layers.setKeyEvery("h", -1) // negative: the layer sends nothing
	if !r.settlesOn(t, 'l') {
		t.Fatal("the receiver was left without a picture")
	}
	layers.setKeyEvery("h", 5)
	if !r.settlesOn(t, 'h') {
		t.Fatal("the full layer did not come back")
	}
}

// A publisher whose top layer does not flow yet (its bandwidth estimate is still low) gives
// a new receiver the layer that does; the wanted one takes over once it flows.
func TestFirstPictureComesFromTheLayerThatFlows(t *testing.T) {
	ts := startServer(t, nil)
	sub := ts.joined("tamsell/r", "Борис")
	sub.request()
	sub.sync()
	pub := ts.joined("tamsell/r", "Анна")
	layers := pub.publishLayers("h", "l")
	layers.setKeyEvery("h", -1)
	r := receiveLayers(t, sub)
	if !r.settlesOn(t, 'l') {
		t.Fatal("no picture while the full layer was silent")
	}
	layers.setKeyEvery("h", 5)
	if !r.settlesOn(t, 'h') {
		t.Fatal("the full layer never took over")
	}
}

// A receiver whose connection is not up yet gets nothing and costs its publisher no key
// frame: one spent then would be dropped, and the browser would not serve the request made
// when the connection comes up. Once up, the first request goes to the wanted layer.
func TestSinkWaitsForTheReceiversConnection(t *testing.T) {
	vp8 := webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8, ClockRate: 90000}
	local, err := webrtc.NewTrackLocalStaticRTP(vp8, "video", "cam")
	if err != nil {
		t.Fatal(err)
	}
	pc, err := webrtc.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { _ = pc.Close() })
	up := &upStream{peerLink: peerLink{pc: pc}}
	full := &forwardTrack{up: up, kind: webrtc.RTPCodecTypeVideo, rid: "h", codec: vp8}
	low := &forwardTrack{up: up, kind: webrtc.RTPCodecTypeVideo, rid: "l", codec: vp8}
	s := &videoSink{local: local, codec: vp8.MimeType}
	s.retarget(wantFull, []*forwardTrack{full, low})
	key := &rtp.Packet{Header: rtp.Header{Version: 2, SequenceNumber: 1, Timestamp: 1}, Payload: []byte{0x10, 0, 'l'}}
	s.forward(low, key, time.Now())
	if !s.lastAsked.IsZero() || s.current != nil || s.started {
		t.Fatalf("before the connection: asked %v, current %v, started %v", s.lastAsked, s.current, s.started)
	}
	if got := s.goLive(); got != full {
		t.Fatalf("first key frame asked of %v, want the full layer", got)
	}
	s.forward(low, key, time.Now())
	if s.current != low || !s.started {
		t.Fatal("the first packet after the connection does not start the picture")
	}
}
