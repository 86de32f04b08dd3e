package main

// One synthetic participant: joins the room's group, publishes the clip as a camera stream
// (two layers, "h" and "l", as the program sends it), takes every stream the server offers
// and counts what it receives, per stream.
//
// Every signalling message is handled in the order it came: the server may send a stream's
// candidates before its offer, offer a stream again (same id) when its tracks change, and
// close streams it never offered or already closed.

import (
	"crypto/rand"
	"encoding/hex"
	"errors"
	"fmt"
	"net/http"
	"strings"
	"sync"
	"sync/atomic"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/ice/v4"
	"github.com/pion/rtp"
	"github.com/pion/rtp/codecs"
	"github.com/pion/sdp/v3"
	"github.com/pion/webrtc/v4"
	"github.com/pion/webrtc/v4/pkg/media"
)

// lowLayerDelay is how long the full layer goes out alone once the camera stream is
// connected. The server numbers a stream's video tracks by the arrival of each one's first
// packet and forwards the first as "video" and the last as "video-low"; started together,
// either layer could come first.
const lowLayerDelay = time.Second

// Candidates kept for a stream before its description arrives: the server sends one per
// address and port range, and may send some for a stream it is dropping.
const maxPendingCandidates = 256

// The clip's frame rates (make-clip.mjs): 24 pictures and 50 Opus packets a second.
const (
	videoFPS     = 24
	audioPackets = 50
)

// downStream is one stream the server sends this participant.
type downStream struct {
	pc           *webrtc.PeerConnection
	source       string        // the sending client's id
	video, audio atomic.Int64  // bytes received
	frame        atomic.Uint32 // the last video key frame's size, packed
	// The bytes received before the rates are counted from (load -from).
	videoBefore, audioBefore atomic.Int64
}

type participant struct {
	name    string
	http    *http.Client
	api     *webrtc.API
	clip    *clip
	origin  string
	request string // the video a participant asks for: "video" or "video-low"
	id      string // this participant's client id
	upID    string // its camera stream's id

	ws      *socket
	inbox   *inbox
	mu      sync.Mutex
	down    map[string]*downStream
	closed  []*downStream // streams the server closed, still counted
	pending map[string][]webrtc.ICECandidateInit
	up      *webrtc.PeerConnection
	trouble []string     // what the server reported or refused
	streams atomic.Int32 // down streams offered
	done    chan struct{}
}

func newParticipant(name string) *participant {
	return &participant{name: name, id: randomID(), upID: randomID(),
		inbox: newInbox(), down: map[string]*downStream{}, pending: map[string][]webrtc.ICECandidateInit{}}
}

func newAPI() (*webrtc.API, error) {
	m := &webrtc.MediaEngine{}
	if err := m.RegisterDefaultCodecs(); err != nil {
		return nil, err
	}
	// The camera goes out as two layers told apart by their rid, as the program sends it.
	if err := webrtc.ConfigureSimulcastExtensionHeaders(m); err != nil {
		return nil, err
	}
	se := webrtc.SettingEngine{}
	se.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	se.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	return webrtc.NewAPI(webrtc.WithMediaEngine(m), webrtc.WithSettingEngine(se)), nil
}

// randomID is a client or stream id: stream ids name a stream across the whole group, so
// each participant's must differ from every other's.
func randomID() string {
	b := make([]byte, 16)
	_, _ = rand.Read(b)
	return hex.EncodeToString(b)
}

func (p *participant) note(format string, args ...any) {
	p.mu.Lock()
	defer p.mu.Unlock()
	if len(p.trouble) < 8 {
		p.trouble = append(p.trouble, fmt.Sprintf(format, args...))
	}
}

// startCounting makes the rates count from now: what came before, the joins among it, not.
func (p *participant) startCounting() {
	for _, s := range p.allStreams() {
		s.videoBefore.Store(s.video.Load())
		s.audioBefore.Store(s.audio.Load())
	}
}

func (p *participant) troubles() []string {
	p.mu.Lock()
	defer p.mu.Unlock()
	return append([]string(nil), p.trouble...)
}

// allStreams are the streams received, the closed ones among them.
func (p *participant) allStreams() []*downStream {
	p.mu.Lock()
	defer p.mu.Unlock()
	all := append([]*downStream(nil), p.closed...)
	for _, s := range p.down {
		all = append(all, s)
	}
	return all
}

// run joins and stays until done closes.
func (p *participant) run(token, roomID string) error {
	cr, err := callCredentials(p.http, p.origin, token, roomID)
	if err != nil {
		return err
	}
	password, jwt, err := joinSecret(p.http, cr)
	if err != nil {
		return err
	}
	dialer := websocket.Dialer{TLSClientConfig: p.http.Transport.(*http.Transport).TLSClientConfig}
	conn, _, err := dialer.Dial(cr.WebsocketURL, http.Header{"Origin": {p.origin}})
	if err != nil {
		return fmt.Errorf("conference socket: %w", err)
	}
	defer conn.Close()
	p.ws = &socket{conn: conn}
	_ = p.ws.send(&message{Type: "handshake", Version: []string{"2"}, ID: p.id})
	_ = p.ws.send(&message{Type: "join", Kind: "join", Group: cr.Group, Username: cr.Username, Password: password, Token: jwt})
	joined := make(chan error, 1)
	go p.read(conn, joined)
	go p.handle()
	select {
	case err := <-joined:
		if err != nil {
			return err
		}
	case <-time.After(10 * time.Second):
		return fmt.Errorf("no joined message in 10 s")
	case <-p.done:
		return fmt.Errorf("not joined when the stay ended")
	}
	_ = p.ws.send(&message{Type: "request", Request: map[string][]string{"": {"audio", p.request}}})
	if err := p.publish(); err != nil {
		return err
	}
	<-p.done
	p.ws.bye()
	p.closeAll()
	return nil
}

// read reads the server's messages until the socket closes and queues the signalling for
// handle: the server gives up on a client that leaves its messages unread for half a second,
// and taking a dozen offers under load can take longer. joined gets the join's outcome (or
// the socket's end before it), once.
func (p *participant) read(conn *websocket.Conn, joined chan<- error) {
	defer p.inbox.close()
	answered := false
	join := func(err error) {
		if !answered {
			answered = true
			joined <- err
		}
	}
	for {
		var m message
		if err := conn.ReadJSON(&m); err != nil {
			select {
			case <-p.done:
			default:
				if answered {
					p.note("conference socket: %v", err)
				}
				join(err)
			}
			return
		}
		switch m.Type {
		case "ping":
			_ = p.ws.send(&message{Type: "pong"})
		case "joined":
			switch m.Kind {
			case "join":
				join(nil)
			case "fail", "redirect":
				join(fmt.Errorf("join refused: %s %v", m.Error, m.Value))
			case "leave":
				p.note("left the group: %v", m.Value)
			}
		case "usermessage":
			if m.Kind == "error" || m.Kind == "warning" {
				p.note("server %s: %v", m.Kind, m.Value)
			}
		case "answer", "offer", "ice", "close", "abort", "renegotiate":
			p.inbox.put(&m)
		}
	}
}

// handle takes the queued signalling in the order it came.
func (p *participant) handle() {
	for {
		m, ok := p.inbox.take(p.done)
		if !ok {
			return
		}
		switch m.Type {
		case "answer":
			p.takeAnswer(m)
		case "offer":
			p.takeOffer(m)
		case "ice":
			if m.Candidate != nil {
				p.addCandidate(m.ID, *m.Candidate)
			}
		case "close":
			p.dropStream(m.ID)
		case "abort":
			// The server will not take the camera stream (or no longer): say it is closed.
			if m.ID == p.upID {
				p.note("the server aborted the camera stream")
				_ = p.ws.send(&message{Type: "close", ID: m.ID})
			}
		case "renegotiate":
			if m.ID == p.upID {
				p.restartCamera()
			}
		}
	}
}

// inbox is an unbounded queue of messages, so that reading the socket never waits.
type inbox struct {
	mu     sync.Mutex
	items  []*message
	closed bool
	ready  chan struct{}
}

func newInbox() *inbox { return &inbox{ready: make(chan struct{}, 1)} }

func (q *inbox) put(m *message) {
	q.mu.Lock()
	q.items = append(q.items, m)
	q.mu.Unlock()
	select {
	case q.ready <- struct{}{}:
	default:
	}
}

func (q *inbox) close() {
	q.mu.Lock()
	q.closed = true
	q.mu.Unlock()
	select {
	case q.ready <- struct{}{}:
	default:
	}
}

// take is the next message; ok is false once the queue is closed and empty, or done closes.
func (q *inbox) take(done <-chan struct{}) (m *message, ok bool) {
	for {
		q.mu.Lock()
		if len(q.items) > 0 {
			m, q.items = q.items[0], q.items[1:]
			q.mu.Unlock()
			return m, true
		}
		closed := q.closed
		q.mu.Unlock()
		if closed {
			return nil, false
		}
		select {
		case <-q.ready:
		case <-done:
			return nil, false
		}
	}
}

// connectionOf is the connection of stream id, sent or received, if it is still open.
func (p *participant) connectionOf(id string) *webrtc.PeerConnection {
	p.mu.Lock()
	defer p.mu.Unlock()
	if id == p.upID {
		return p.up
	}
	if s := p.down[id]; s != nil {
		return s.pc
	}
	return nil
}

// addCandidate adds a candidate of the server's, or keeps it until the stream's description
// has been set: the server trickles them as it gathers, before its offer or answer at times.
func (p *participant) addCandidate(id string, c webrtc.ICECandidateInit) {
	if pc := p.connectionOf(id); pc != nil && pc.RemoteDescription() != nil {
		// Candidates of a kind this tool does not gather (IPv6, TCP) are refused; harmless.
		_ = pc.AddICECandidate(c)
		return
	}
	p.mu.Lock()
	defer p.mu.Unlock()
	if len(p.pending[id]) < maxPendingCandidates {
		p.pending[id] = append(p.pending[id], c)
	}
}

// flushCandidates adds the candidates kept for id, once pc has the server's description.
func (p *participant) flushCandidates(id string, pc *webrtc.PeerConnection) {
	p.mu.Lock()
	kept := p.pending[id]
	delete(p.pending, id)
	p.mu.Unlock()
	for _, c := range kept {
		_ = pc.AddICECandidate(c)
	}
}

func (p *participant) takeAnswer(m *message) {
	pc := p.connectionOf(p.upID)
	if m.ID != p.upID || pc == nil {
		return
	}
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: m.SDP}); err != nil {
		p.note("the server's answer: %v", err)
		return
	}
	p.flushCandidates(p.upID, pc)
}

// takeOffer answers a down stream: a new one, or a renegotiation of one it has (the server
// offers a stream again when its tracks change, e.g. once its video arrives after its audio).
func (p *participant) takeOffer(m *message) {
	if m.Replace != "" {
		p.dropStream(m.Replace)
	}
	p.mu.Lock()
	s := p.down[m.ID]
	p.mu.Unlock()
	if s == nil {
		var err error
		if s, err = p.newDownStream(m.ID, m.Source); err != nil {
			p.note("a down stream: %v", err)
			_ = p.ws.send(&message{Type: "abort", ID: m.ID})
			return
		}
		p.mu.Lock()
		p.down[m.ID] = s
		p.mu.Unlock()
		p.streams.Add(1)
	}
	answer, err := p.answerOffer(s.pc, m.SDP)
	if err != nil {
		p.note("answering stream %s: %v", m.ID, err)
		_ = p.ws.send(&message{Type: "abort", ID: m.ID})
		return
	}
	p.flushCandidates(m.ID, s.pc)
	_ = p.ws.send(&message{Type: "answer", ID: m.ID, SDP: answer})
}

func (p *participant) newDownStream(id, source string) (*downStream, error) {
	pc, err := p.api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		return nil, err
	}
	s := &downStream{pc: pc, source: source}
	// The answer goes out at once and the candidates after it, as gathered (the server takes
	// them before or after the answer); the last, nil, is not sent: it would be refused.
	pc.OnICECandidate(func(c *webrtc.ICECandidate) {
		if c != nil {
			init := c.ToJSON()
			_ = p.ws.send(&message{Type: "ice", ID: id, Candidate: &init})
		}
	})
	pc.OnTrack(func(remote *webrtc.TrackRemote, _ *webrtc.RTPReceiver) {
		if remote.Kind() == webrtc.RTPCodecTypeVideo {
			s.readVideo(remote)
		} else {
			s.readAudio(remote)
		}
	})
	return s, nil
}

func (s *downStream) readAudio(remote *webrtc.TrackRemote) {
	buf := make([]byte, 1500)
	for {
		n, _, err := remote.Read(buf)
		if err != nil {
			return
		}
		s.audio.Add(int64(n))
	}
}

// readVideo counts the video and notes the size of each key frame.
func (s *downStream) readVideo(remote *webrtc.TrackRemote) {
	buf := make([]byte, 1500)
	var pkt rtp.Packet
	for {
		n, _, err := remote.Read(buf)
		if err != nil {
			return
		}
		s.video.Add(int64(n))
		if pkt.Unmarshal(buf[:n]) != nil {
			continue
		}
		if size, ok := packetKeyFrameSize(pkt.Payload); ok {
			s.frame.Store(size.packed())
		}
	}
}

// answerOffer sets the server's offer and answers it; the candidates follow the answer.
func (p *participant) answerOffer(pc *webrtc.PeerConnection, offer string) (string, error) {
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer}); err != nil {
		return "", err
	}
	answer, err := pc.CreateAnswer(nil)
	if err != nil {
		return "", err
	}
	if err := pc.SetLocalDescription(answer); err != nil {
		return "", err
	}
	return answer.SDP, nil
}

func (p *participant) waitGathered(gathered <-chan struct{}) error {
	select {
	case <-gathered:
		return nil
	case <-p.done:
		return errors.New("stopped")
	case <-time.After(10 * time.Second):
		return errors.New("no candidates gathered in 10 s")
	}
}

// dropStream closes a down stream the server closed or replaced; one it never offered or
// already closed is no error.
func (p *participant) dropStream(id string) {
	p.mu.Lock()
	s := p.down[id]
	delete(p.down, id)
	delete(p.pending, id)
	if s != nil {
		p.closed = append(p.closed, s)
	}
	p.mu.Unlock()
	if s != nil {
		go func() { _ = s.pc.Close() }()
	}
}

// publish offers the camera stream (VP8 and Opus) with every candidate gathered, and starts
// its media once it connects.
func (p *participant) publish() error {
	pc, err := p.api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		return err
	}
	vp8 := webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8, ClockRate: 90000}
	full, err := webrtc.NewTrackLocalStaticRTP(vp8, "video", p.upID, webrtc.WithRTPStreamID("h"))
	if err != nil {
		return err
	}
	low, err := webrtc.NewTrackLocalStaticRTP(vp8, "video", p.upID, webrtc.WithRTPStreamID("l"))
	if err != nil {
		return err
	}
	audio, err := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
		ClockRate: 48000, Channels: 2}, "audio", p.upID)
	if err != nil {
		return err
	}
	if _, err := pc.AddTrack(audio); err != nil {
		return err
	}
	sender, err := pc.AddTrack(full)
	if err != nil {
		return err
	}
	if err := sender.AddEncoding(low); err != nil {
		return err
	}
	connected := make(chan struct{})
	var once sync.Once
	pc.OnConnectionStateChange(func(state webrtc.PeerConnectionState) {
		if state == webrtc.PeerConnectionStateConnected {
			once.Do(func() { close(connected) })
		}
	})
	p.mu.Lock()
	p.up = pc
	p.mu.Unlock()
	if err := p.offerCamera(pc, false); err != nil {
		return err
	}
	var mid string
	for _, t := range pc.GetTransceivers() {
		if t.Sender() == sender {
			mid = t.Mid()
		}
	}
	ext := layerExtensions{mid: mid,
		midID: extensionID(pc, sdp.SDESMidURI), ridID: extensionID(pc, sdp.SDESRTPStreamIDURI)}
	go func() {
		select {
		case <-p.done:
			return
		case <-connected:
		}
		go p.loop(p.clip.audio, time.Second/audioPackets, audio)
		go p.sendLayer(p.clip.video, full, "h", ext)
		select {
		case <-p.done:
			return
		case <-time.After(lowLayerDelay):
		}
		p.sendLayer(p.clip.low, low, "l", ext)
	}()
	return nil
}

// offerCamera sends the camera stream's offer, first or again with fresh ICE credentials
// when the server asks (its side of the connection failed).
func (p *participant) offerCamera(pc *webrtc.PeerConnection, restart bool) error {
	offer, err := pc.CreateOffer(&webrtc.OfferOptions{ICERestart: restart})
	if err != nil {
		return err
	}
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(offer); err != nil {
		return err
	}
	if err := p.waitGathered(gathered); err != nil {
		return err
	}
	return p.ws.send(&message{Type: "offer", ID: p.upID, Label: "camera", SDP: pc.LocalDescription().SDP})
}

func (p *participant) restartCamera() {
	pc := p.connectionOf(p.upID)
	if pc == nil || pc.SignalingState() != webrtc.SignalingStateStable {
		return
	}
	p.note("the server asked to renegotiate the camera stream")
	if err := p.offerCamera(pc, true); err != nil {
		p.note("renegotiating the camera stream: %v", err)
	}
}

func (p *participant) loop(frames [][]byte, every time.Duration, track *webrtc.TrackLocalStaticSample) {
	tick := time.NewTicker(every)
	defer tick.Stop()
	for i := 0; ; i++ {
		select {
		case <-p.done:
			return
		case <-tick.C:
			_ = track.WriteSample(media.Sample{Data: frames[i%len(frames)], Duration: every})
		}
	}
}

// layerExtensions are the header extensions a simulcast layer's packets carry: pion leaves
// them to the application, a browser sends them on every packet.
type layerExtensions struct {
	mid          string
	midID, ridID uint8
}

// sendLayer packetises one layer's frames itself, so that each packet names its layer.
func (p *participant) sendLayer(frames [][]byte, track *webrtc.TrackLocalStaticRTP, rid string, ext layerExtensions) {
	packetizer := rtp.NewPacketizer(1200, 0, 0, &codecs.VP8Payloader{EnablePictureID: true},
		rtp.NewRandomSequencer(), 90000)
	tick := time.NewTicker(time.Second / videoFPS)
	defer tick.Stop()
	for i := 0; ; i++ {
		select {
		case <-p.done:
			return
		case <-tick.C:
			for _, pkt := range packetizer.Packetize(frames[i%len(frames)], 90000/videoFPS) {
				_ = pkt.Header.SetExtension(ext.midID, []byte(ext.mid))
				_ = pkt.Header.SetExtension(ext.ridID, []byte(rid))
				_ = track.WriteRTP(pkt)
			}
		}
	}
}

// extensionID reads the id the offer gave a header extension (the answer keeps it).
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

func (p *participant) closeAll() {
	p.mu.Lock()
	defer p.mu.Unlock()
	for _, s := range p.down {
		_ = s.pc.Close()
	}
	if p.up != nil {
		_ = p.up.Close()
	}
}
