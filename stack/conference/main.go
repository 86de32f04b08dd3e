// tamsell-conference: the stack's conference server. It speaks the server side of the Galène
// protocol (version "2": handshake, ping, token join, users, request, offer/answer/ice,
// renegotiate, close, abort, user data, user messages and user actions) and forwards every published track to the group's other
// members (a selective forwarding unit). Groups and their authorisation keys are read from
// Galène-style group files. It serves no web client: only the WebSocket, the groups' status files and a health probe.
package main

import (
	"flag"
	"fmt"
	"io"
	"log"
	"net"
	"net/http"
	"strings"
	"time"

	"github.com/pion/ice/v4"
	"github.com/pion/webrtc/v4"
)

type config struct {
	listen         string
	groupsDir      string
	dataDir        string
	origin         string
	allowedOrigins map[string]bool
	iceAddresses   map[string]bool
	udpPort        int // every peer connection's media shares this one port (0: any free port)
	control        string
}

func parseFlags() config {
	var c config
	var origins, addresses string
	flag.StringVar(&c.listen, "listen", "127.0.0.1:8444", "HTTP address of the WebSocket endpoint /ws")
	flag.StringVar(&c.groupsDir, "groups", "groups", "directory of group files")
	flag.StringVar(&c.dataDir, "data", "data", "data directory (config.json: proxyURL, allowOrigin)")
	flag.StringVar(&c.origin, "origin", "", "the address clients reach this server at, when config.json names no proxyURL")
	flag.StringVar(&origins, "allowed-origins", "", "space-separated Origin values accepted on the WebSocket, besides allowOrigin")
	flag.StringVar(&addresses, "ice-address", "", "comma-separated local addresses offered as ICE candidates")
	flag.StringVar(&c.control, "control", "", "address of the test control endpoint (off when empty)")
	flag.IntVar(&c.udpPort, "udp-port", 40000, "UDP port of the media, shared by every stream")
	flag.Parse()
	c.origin = strings.TrimRight(c.origin, "/")
	c.allowedOrigins = map[string]bool{}
	for _, o := range strings.Fields(origins) {
		c.allowedOrigins[o] = true
	}
	if err := readDataConfig(c.dataDir, &c); err != nil {
		log.Fatal(err)
	}
	if c.origin == "" {
		log.Fatal("no public address: set proxyURL in config.json or -origin")
	}
	if flag.Arg(0) == "location" {
		return c
	}
	if addresses == "" {
		log.Fatal("-ice-address is required")
	}
	c.iceAddresses = map[string]bool{}
	for _, a := range strings.Split(addresses, ",") {
		ip := net.ParseIP(strings.TrimSpace(a))
		if ip == nil {
			log.Fatalf("bad -ice-address %q", a)
		}
		c.iceAddresses[ip.String()] = true
	}
	if c.udpPort < 0 || c.udpPort > 65535 {
		log.Fatalf("bad -udp-port %d", c.udpPort)
	}
	return c
}

// newEngines prepares the WebRTC engines (one per codec set, with the default interceptors:
// NACK, RTCP reports): host candidates only on the configured addresses, no mDNS, and every
// peer connection's media on one shared UDP port (a port per stream would let one member use
// up a range and leave later publishers with no candidate). The closer releases the port.
func newEngines(c config) (*engines, io.Closer, error) {
	mux, err := openUDPMux(c)
	if err != nil {
		return nil, nil, err
	}
	se := webrtc.SettingEngine{}
	se.SetICEUDPMux(mux)
	se.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	se.SetIPFilter(func(ip net.IP) bool { return c.iceAddresses[ip.String()] })
	se.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	for a := range c.iceAddresses {
		// Only tests name a loopback address; pion leaves loopback out unless told.
		if net.ParseIP(a).IsLoopback() {
			se.SetIncludeLoopbackCandidate(true)
		}
	}
	return &engines{settings: se}, mux, nil
}

// openUDPMux listens on the media port at each ICE address; ICE tells the streams apart by
// their credentials.
func openUDPMux(c config) (ice.UDPMux, error) {
	var muxes []ice.UDPMux
	for a := range c.iceAddresses {
		conn, err := net.ListenUDP("udp4", &net.UDPAddr{IP: net.ParseIP(a), Port: c.udpPort})
		if err != nil {
			for _, m := range muxes {
				_ = m.Close()
			}
			return nil, err
		}
		muxes = append(muxes, ice.NewUDPMuxDefault(ice.UDPMuxParams{UDPConn: conn}))
	}
	if len(muxes) == 1 {
		return muxes[0], nil
	}
	return ice.NewMultiUDPMuxDefault(muxes...), nil
}

func main() {
	log.SetFlags(log.LstdFlags | log.Lmicroseconds)
	c := parseFlags()
	if flag.Arg(0) == "location" {
		// The group URL (and so the audience a join token needs) of one group.
		fmt.Println(newServer(c, nil).location(flag.Arg(1)))
		return
	}
	api, _, err := newEngines(c)
	if err != nil {
		log.Fatal(err)
	}
	s := newServer(c, api)
	mux := http.NewServeMux()
	mux.HandleFunc("/ws", s.serveWebSocket)
	mux.HandleFunc("/group/", s.serveGroupStatus)
	mux.HandleFunc("/healthz", func(w http.ResponseWriter, _ *http.Request) {
		w.Header().Set("Content-Type", "text/plain")
		_, _ = w.Write([]byte("ok\n"))
	})
	if c.control != "" {
		go func() {
			cs := &http.Server{Addr: c.control, Handler: s.controlHandler(), ReadHeaderTimeout: 10 * time.Second}
			log.Fatal(cs.ListenAndServe())
		}()
	}
	hs := &http.Server{Addr: c.listen, Handler: mux, ReadHeaderTimeout: 10 * time.Second}
	log.Printf("listening on %s for %s, media on UDP port %d", c.listen, c.origin, c.udpPort)
	log.Fatal(hs.ListenAndServe())
}
