package main

// One synthetic participant: joins the room's group, publishes the clip as its camera
// stream "camera" (two layers, "h" and "l", as the program sends it), takes every stream the server offers and counts what it
// receives.

import (
	"crypto/rand"
	"encoding/hex"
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

type participant struct {
	name   string
	http   *http.Client
	api    *webrtc.API
	clip   *clip
	origin string

	ws           *socket
	mu           sync.Mutex
	down         map[string]*webrtc.PeerConnection
	up           *webrtc.PeerConnection
	video, audio atomic.Int64 // bytes received
	streams      atomic.Int32 // down streams answered
	done         chan struct{}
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

func randomID() string {
	b := make([]byte, 16)
	_, _ = rand.Read(b)
	return hex.EncodeToString(b)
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
	id := randomID()
	_ = p.ws.send(&message{Type: "handshake", Version: []string{"2"}, ID: id})
	_ = p.ws.send(&message{Type: "join", Kind: "join", Group: cr.Group, Username: cr.Username, Password: password, Token: jwt})
	joined := make(chan error, 1)
	go p.read(conn, joined)
	select {
	case err := <-joined:
		if err != nil {
			return err
		}
	case <-time.After(10 * time.Second):
		return fmt.Errorf("no joined message in 10 s")
	}
	_ = p.ws.send(&message{Type: "request", Request: map[string][]string{"": {"audio", "video"}}})
	if err := p.publish(); err != nil {
		return err
	}
	<-p.done
	p.closeAll()
	return nil
}

func (p *participant) read(conn *websocket.Conn, joined chan<- error) {
	for {
		var m message
		if err := conn.ReadJSON(&m); err != nil {
			select {
			case joined <- err:
			default:
			}
			return
		}
		switch m.Type {
		case "ping":
			_ = p.ws.send(&message{Type: "pong"})
		case "joined":
			if m.Kind == "join" {
				joined <- nil
			} else if m.Kind == "fail" {
				joined <- fmt.Errorf("join refused: %s %v", m.Error, m.Value)
			}
		case "answer":
			if pc := p.upConnection(); pc != nil {
				_ = pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: m.SDP})
			}
		case "offer":
			go p.answer(&m)
		case "ice":
			if pc := p.connectionOf(m.ID); pc != nil && m.Candidate != nil {
				_ = pc.AddICECandidate(*m.Candidate)
			}
		case "close":
			p.mu.Lock()
			pc := p.down[m.ID]
			delete(p.down, m.ID)
			p.mu.Unlock()
			if pc != nil {
				_ = pc.Close()
			}
		}
	}
}

func (p *participant) upConnection() *webrtc.PeerConnection {
	p.mu.Lock()
	defer p.mu.Unlock()
	return p.up
}

func (p *participant) connectionOf(id string) *webrtc.PeerConnection {
	p.mu.Lock()
	defer p.mu.Unlock()
	if id == "camera" {
		return p.up
	}
	return p.down[id]
}

// publish offers the camera stream (VP8 and Opus) with every candidate gathered.
func (p *participant) publish() error {
	pc, err := p.api.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		return err
	}
	vp8 := webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeVP8, ClockRate: 90000}
	full, err := webrtc.NewTrackLocalStaticRTP(vp8, "video", "camera", webrtc.WithRTPStreamID("h"))
	if err != nil {
		return err
	}
	low, err := webrtc.NewTrackLocalStaticRTP(vp8, "video", "camera", webrtc.WithRTPStreamID("l"))
	if err != nil {
		return err
	}
	audio, err := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
		ClockRate: 48000, Channels: 2}, "audio", "camera")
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
	offer, err := pc.CreateOffer(nil)
	if err != nil {
		return err
	}
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(offer); err != nil {
		return err
	}
	<-gathered
	p.mu.Lock()
	p.up = pc
	p.mu.Unlock()
	if err := p.ws.send(&message{Type: "offer", ID: "camera", Label: "camera", SDP: pc.LocalDescription().SDP}); err != nil {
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
	go p.sendLayer(p.clip.video, full, "h", ext)
	go p.sendLayer(p.clip.low, low, "l", ext)
	go p.loop(p.clip.audio, 20*time.Millisecond, audio)
	return nil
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
	const fps = 24
	packetizer := rtp.NewPacketizer(1200, 0, 0, &codecs.VP8Payloader{EnablePictureID: true},
		rtp.NewRandomSequencer(), 90000)
	tick := time.NewTicker(time.Second / fps)
	defer tick.Stop()
	for i := 0; ; i++ {
		select {
		case <-p.done:
			return
		case <-tick.C:
			for _, pkt := range packetizer.Packetize(frames[i%len(frames)], 90000/fps) {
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

// answer takes a down stream (a new one or a renegotiation of one it has).
func (p *participant) answer(m *message) {
	p.mu.Lock()
	pc := p.down[m.ID]
	p.mu.Unlock()
	if pc == nil {
		var err error
		if pc, err = p.api.NewPeerConnection(webrtc.Configuration{}); err != nil {
			return
		}
		pc.OnTrack(func(remote *webrtc.TrackRemote, _ *webrtc.RTPReceiver) {
			counter := &p.audio
			if remote.Kind() == webrtc.RTPCodecTypeVideo {
				counter = &p.video
			}
			buf := make([]byte, 1500)
			for {
				n, _, err := remote.Read(buf)
				if err != nil {
					return
				}
				counter.Add(int64(n))
			}
		})
		p.mu.Lock()
		p.down[m.ID] = pc
		p.mu.Unlock()
		p.streams.Add(1)
	}
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: m.SDP}); err != nil {
		_ = p.ws.send(&message{Type: "abort", ID: m.ID})
		return
	}
	answer, err := pc.CreateAnswer(nil)
	if err != nil {
		return
	}
	gathered := webrtc.GatheringCompletePromise(pc)
	if err := pc.SetLocalDescription(answer); err != nil {
		return
	}
	<-gathered
	_ = p.ws.send(&message{Type: "answer", ID: m.ID, SDP: pc.LocalDescription().SDP})
}

func (p *participant) closeAll() {
	p.mu.Lock()
	defer p.mu.Unlock()
	for _, pc := range p.down {
		_ = pc.Close()
	}
	if p.up != nil {
		_ = p.up.Close()
	}
}
