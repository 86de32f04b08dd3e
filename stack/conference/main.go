// tamsell-conference: the stack's conference server. It speaks the server side of the Galène
// protocol (version "2": handshake, ping, token join, users, request, offer/answer/ice,
// renegotiate, close, abort) and forwards every published track to the group's other
// members (a selective forwarding unit). Groups and their authorisation keys are read from
// Galène-style group files. It serves no web client: only the WebSocket and a health probe.
package main

import (
	"flag"
	"log"
	"net"
	"net/http"
	"strconv"
	"strings"
	"time"

	"github.com/pion/ice/v4"
	"github.com/pion/interceptor"
	"github.com/pion/webrtc/v4"
)

type config struct {
	listen         string
	groupsDir      string
	origin         string
	allowedOrigins map[string]bool
	iceAddresses   map[string]bool
	udpMin, udpMax uint16
}

func parseFlags() config {
	var c config
	var origins, addresses, udpRange string
	flag.StringVar(&c.listen, "listen", "127.0.0.1:8444", "HTTP address of the WebSocket endpoint /ws")
	flag.StringVar(&c.groupsDir, "groups", "groups", "directory of group files")
	flag.StringVar(&c.origin, "origin", "", "public https origin; a group's location is <origin>/group/<name>/")
	flag.StringVar(&origins, "allowed-origins", "", "space-separated Origin values accepted on the WebSocket")
	flag.StringVar(&addresses, "ice-address", "", "comma-separated local addresses offered as ICE candidates")
	flag.StringVar(&udpRange, "udp-range", "40000-40199", "UDP port range of the media")
	flag.Parse()
	if c.origin == "" || addresses == "" {
		log.Fatal("-origin and -ice-address are required")
	}
	c.origin = strings.TrimRight(c.origin, "/")
	c.allowedOrigins = map[string]bool{}
	for _, o := range strings.Fields(origins) {
		c.allowedOrigins[o] = true
	}
	c.iceAddresses = map[string]bool{}
	for _, a := range strings.Split(addresses, ",") {
		ip := net.ParseIP(strings.TrimSpace(a))
		if ip == nil {
			log.Fatalf("bad -ice-address %q", a)
		}
		c.iceAddresses[ip.String()] = true
	}
	lo, hi, ok := strings.Cut(udpRange, "-")
	min, errMin := strconv.ParseUint(lo, 10, 16)
	max, errMax := strconv.ParseUint(hi, 10, 16)
	if !ok || errMin != nil || errMax != nil || min == 0 || min > max {
		log.Fatalf("bad -udp-range %q", udpRange)
	}
	c.udpMin, c.udpMax = uint16(min), uint16(max)
	return c
}

// newAPI builds the WebRTC engine: default codecs and interceptors (NACK, RTCP reports),
// host candidates only on the configured addresses, no mDNS, UDP in the configured range.
func newAPI(c config) (*webrtc.API, error) {
	media := &webrtc.MediaEngine{}
	if err := media.RegisterDefaultCodecs(); err != nil {
		return nil, err
	}
	registry := &interceptor.Registry{}
	if err := webrtc.RegisterDefaultInterceptors(media, registry); err != nil {
		return nil, err
	}
	se := webrtc.SettingEngine{}
	if err := se.SetEphemeralUDPPortRange(c.udpMin, c.udpMax); err != nil {
		return nil, err
	}
	se.SetNetworkTypes([]webrtc.NetworkType{webrtc.NetworkTypeUDP4})
	se.SetIPFilter(func(ip net.IP) bool { return c.iceAddresses[ip.String()] })
	se.SetICEMulticastDNSMode(ice.MulticastDNSModeDisabled)
	return webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(se)), nil
}

func main() {
	log.SetFlags(log.LstdFlags | log.Lmicroseconds)
	c := parseFlags()
	api, err := newAPI(c)
	if err != nil {
		log.Fatal(err)
	}
	s := newServer(c, api)
	mux := http.NewServeMux()
	mux.HandleFunc("/ws", s.serveWebSocket)
	mux.HandleFunc("/healthz", func(w http.ResponseWriter, _ *http.Request) {
		w.Header().Set("Content-Type", "text/plain")
		_, _ = w.Write([]byte("ok\n"))
	})
	hs := &http.Server{Addr: c.listen, Handler: mux, ReadHeaderTimeout: 10 * time.Second}
	log.Printf("listening on %s for %s", c.listen, c.origin)
	log.Fatal(hs.ListenAndServe())
}
