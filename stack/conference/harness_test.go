package main

// A conference server on loopback and small protocol peers for the tests: a WebSocket, the
// handshake, a join with a token signed by the group's key, and offers made by pion.

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"encoding/json"
	"flag"
	"fmt"
	"io"
	"log"
	"net"
	"net/http"
	"net/http/httptest"
	"os"
	"path/filepath"
	"strings"
	"testing"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/ice/v4"
	"github.com/pion/webrtc/v4"
	"github.com/pion/webrtc/v4/pkg/media"
)

// The server logs every join and stream; only a verbose run shows it.
func TestMain(m *testing.M) {
	flag.Parse()
	if !testing.Verbose() {
		log.SetOutput(io.Discard)
	}
	os.Exit(m.Run())
}

type testServer struct {
	t   *testing.T
	s   *server
	url string
	key *ecdsa.PrivateKey
}

// startServer runs a server whose group "tamsell" admits its subgroups; change may adjust
// the server (its limits, its hooks) before it takes connections.
func startServer(t *testing.T, change func(*server)) *testServer {
	t.Helper()
	key, err := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	if err != nil {
		t.Fatal(err)
	}
	dir := t.TempDir()
	group := fmt.Sprintf(`{"auto-subgroups": true, "authKeys": [%s]}`, jwkOf(&key.PublicKey))
	if err := os.WriteFile(filepath.Join(dir, "tamsell.json"), []byte(group), 0o600); err != nil {
		t.Fatal(err)
	}
	cfg := config{groupsDir: dir, origin: "https://tamsell.test",
		iceAddresses: map[string]bool{"127.0.0.1": true}}
	api, mux, err := newEngines(cfg)
	if err != nil {
		t.Fatal(err)
	}
	s := newServer(cfg, api)
	s.limits.settleDelay = 50 * time.Millisecond
	if change != nil {
		change(s)
	}
	hs := httptest.NewServer(http.HandlerFunc(s.serveWebSocket))
	t.Cleanup(func() {
		hs.Close()
		_ = mux.Close()
	})
	return &testServer{t: t, s: s, url: "ws" + strings.TrimPrefix(hs.URL, "http"), key: key}
}

type testPeer struct {
	t    *testing.T
	id   string
	conn *websocket.Conn
	in   chan *message
	// Messages read while waiting for another one, kept for a later next.
	held   []*message
	closed bool // the server closed the socket
}

// dial opens a socket and sends a handshake with the given id; it does not wait for the
// answer.
func (ts *testServer) dial(id string) *testPeer {
	ts.t.Helper()
	conn, _, err := websocket.DefaultDialer.Dial(ts.url, nil)
	if err != nil {
		ts.t.Fatal(err)
	}
	p := &testPeer{t: ts.t, id: id, conn: conn, in: make(chan *message, 4096)}
	ts.t.Cleanup(func() { _ = conn.Close() })
	go func() {
		defer close(p.in)
		for {
			var m message
			if err := conn.ReadJSON(&m); err != nil {
				return
			}
			p.in <- &m
		}
	}()
	p.send(&message{Type: "handshake", Version: []string{"2"}, ID: id})
	return p
}

// joined opens a peer with a fresh id, joins group as user with the permission "present"
// and reads its own "user add".
func (ts *testServer) joined(group, user string) *testPeer {
	ts.t.Helper()
	return ts.joinedWith(group, user, []string{"present"}, nil)
}

// joinedWith joins with the token's permissions and the join's user data as given.
func (ts *testServer) joinedWith(group, user string, perms []string, data map[string]any) *testPeer {
	ts.t.Helper()
	p := ts.dial(randomID())
	p.next("handshake", func(*message) bool { return true })
	now := time.Now().Unix()
	token := sign(ts.t, ts.key, map[string]any{"alg": "ES256", "typ": "JWT"}, map[string]any{
		"sub": user, "aud": ts.s.location(group), "permissions": perms,
		"iat": now, "exp": now + 30})
	p.send(&message{Type: "join", Kind: "join", Group: group, Token: token, Data: data})
	if j := p.next("joined", func(*message) bool { return true }); j.Kind != "join" {
		ts.t.Fatalf("join refused: %+v", j)
	}
	p.next("user", func(m *message) bool { return m.ID == p.id })
	return p
}

func (p *testPeer) send(m *message) {
	p.t.Helper()
	if err := p.conn.WriteJSON(m); err != nil {
		p.t.Fatal(err)
	}
}

// next returns the first message of the type that matches, failing the test after 5 s.
func (p *testPeer) next(typ string, match func(*message) bool) *message {
	p.t.Helper()
	m := p.within(typ, match, 5*time.Second)
	if m == nil {
		p.t.Fatalf("%s: no %q message came", p.id, typ)
	}
	return m
}

// within returns the first message of the type (or types, "a|b") that matches within d, or
// nil.
func (p *testPeer) within(typ string, match func(*message) bool, d time.Duration) *message {
	want := func(m *message) bool { return strings.Contains("|"+typ+"|", "|"+m.Type+"|") && match(m) }
	for i, m := range p.held {
		if want(m) {
			p.held = append(p.held[:i], p.held[i+1:]...)
			return m
		}
	}
	deadline := time.After(d)
	for {
		select {
		case m, ok := <-p.in:
			if !ok {
				p.closed = true
				return nil
			}
			if want(m) {
				return m
			}
			p.held = append(p.held, m)
		case <-deadline:
			return nil
		}
	}
}

// sync returns once the server has handled everything p sent before it.
func (p *testPeer) sync() {
	p.t.Helper()
	p.send(&message{Type: "ping"})
	p.next("pong", func(*message) bool { return true })
}

// offerSDP makes a publisher's offer of one audio and one video track without gathering
// (no socket is opened on this side).
func offerSDP(t *testing.T) string {
	t.Helper()
	pc, err := webrtc.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		t.Fatal(err)
	}
	defer pc.Close()
	for _, kind := range []webrtc.RTPCodecType{webrtc.RTPCodecTypeAudio, webrtc.RTPCodecTypeVideo} {
		dir := webrtc.RTPTransceiverInit{Direction: webrtc.RTPTransceiverDirectionSendonly}
		if _, err := pc.AddTransceiverFromKind(kind, dir); err != nil {
			t.Fatal(err)
		}
	}
	offer, err := pc.CreateOffer(nil)
	if err != nil {
		t.Fatal(err)
	}
	return offer.SDP
}

// loopbackAPI is a browser's engine reduced to loopback, where the test server listens.
func loopbackAPI(t *testing.T) *webrtc.API {
	media := &webrtc.MediaEngine{}
	if err := media.RegisterDefaultCodecs(); err != nil {
		t.Fatal(err)
	}
	return loopbackAPIWith(t, media)
}

func loopbackAPIWith(_ *testing.T, media *webrtc.MediaEngine) *webrtc.API {
	se := webrtc.SettingEngine{}
	se.SetIncludeLoopbackCandidate(true)
	se.SetIPFilter(func(ip net.IP) bool { return ip.IsLoopback() })
	se.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	se.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithSettingEngine(se))
}

// publishAudio publishes a stream of one audio track that really sends (so the server sees
// the track and subscribes the others), until the test ends.
func (p *testPeer) publishAudio(id string) {
	p.t.Helper()
	pc, err := loopbackAPI(p.t).NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		p.t.Fatal(err)
	}
	p.t.Cleanup(func() { _ = pc.Close() })
	track, err := webrtc.NewTrackLocalStaticSample(webrtc.RTPCodecCapability{MimeType: webrtc.MimeTypeOpus,
		ClockRate: 48000, Channels: 2}, "audio", id)
	if err != nil {
		p.t.Fatal(err)
	}
	if _, err := pc.AddTrack(track); err != nil {
		p.t.Fatal(err)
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
	p.send(&message{Type: "offer", ID: id, Label: "camera", SDP: pc.LocalDescription().SDP})
	a := p.next("answer|abort", withID(id))
	if a.Type != "answer" {
		p.t.Fatalf("offer refused: %+v", a)
	}
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeAnswer, SDP: a.SDP}); err != nil {
		p.t.Fatal(err)
	}
	go func() {
		silence := media.Sample{Data: []byte{0xf8, 0xff, 0xfe}, Duration: 20 * time.Millisecond}
		for pc.ConnectionState() != webrtc.PeerConnectionStateClosed {
			_ = track.WriteSample(silence)
			time.Sleep(20 * time.Millisecond)
		}
	}()
}

// publish offers an up stream and returns the server's answer or abort.
func (p *testPeer) publish(id string) *message {
	p.t.Helper()
	p.send(&message{Type: "offer", ID: id, Label: "camera", SDP: offerSDP(p.t)})
	return p.next("answer|abort", withID(id))
}

// subscriberAndPublisher joins a member who asks for every stream, then one whose audio
// stream "up1" really sends.
func (ts *testServer) subscriberAndPublisher() (sub, pub *testPeer) {
	sub = ts.joined("tamsell/r", "Борис")
	sub.request()
	sub.sync()
	pub = ts.joined("tamsell/r", "Анна")
	pub.publishAudio("up1")
	return sub, pub
}

// request asks for audio and video of every stream.
func (p *testPeer) request() {
	raw, _ := json.Marshal(map[string][]string{"": {"audio", "video"}})
	p.send(&message{Type: "request", Request: raw})
}

// downStreams lists the down streams the server holds for p.
func (ts *testServer) downStreams(p *testPeer) []*downStream {
	ts.s.mu.Lock()
	defer ts.s.mu.Unlock()
	c := ts.s.ids[p.id]
	if c == nil {
		return nil
	}
	var out []*downStream
	for _, d := range c.down {
		out = append(out, d)
	}
	return out
}

func (ts *testServer) upStream(p *testPeer, id string) *upStream {
	ts.s.mu.Lock()
	defer ts.s.mu.Unlock()
	if c := ts.s.ids[p.id]; c != nil {
		return c.up[id]
	}
	return nil
}
