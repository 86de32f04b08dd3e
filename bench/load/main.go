// Command load joins the local stack's room as N synthetic participants, each sending a
// test picture (VP8) and a tone (Opus) from a clip made by make-clip.mjs and receiving every
// other participant, so that one real program can be measured in a crowded call. It is a
// client of the conference protocol of its own, for measurement only.
//
//	load -members FILE -clip DIR [-ca FILE] [-seconds N]
//
// FILE holds {"origin", "roomId", "tokens": [access token, …]}, one token per participant.
// At the end each participant's received video and audio rates are printed; the exit status
// is 1 when one could not join, or, with two or more, received no video.
package main

import (
	"crypto/tls"
	"crypto/x509"
	"encoding/json"
	"flag"
	"fmt"
	"net/http"
	"os"
	"sync"
	"time"

	"github.com/pion/webrtc/v4"
)

type membersFile struct {
	Origin string   `json:"origin"`
	RoomID string   `json:"roomId"`
	Tokens []string `json:"tokens"`
}

func main() {
	membersPath := flag.String("members", "", "JSON file with origin, roomId and tokens")
	clipDir := flag.String("clip", "", "folder with video.vp8 and audio.opus")
	caPath := flag.String("ca", "", "CA certificate the service's TLS certificate chains to")
	seconds := flag.Int("seconds", 20, "how long the participants stay")
	flag.Parse()
	if err := run(*membersPath, *clipDir, *caPath, time.Duration(*seconds)*time.Second); err != nil {
		fmt.Fprintln(os.Stderr, "load:", err)
		os.Exit(1)
	}
}

func run(membersPath, clipDir, caPath string, stay time.Duration) error {
	raw, err := os.ReadFile(membersPath)
	if err != nil {
		return err
	}
	var members membersFile
	if err := json.Unmarshal(raw, &members); err != nil {
		return fmt.Errorf("%s: %w", membersPath, err)
	}
	media, err := loadClip(clipDir)
	if err != nil {
		return err
	}
	tlsConfig := &tls.Config{}
	if caPath != "" {
		pem, err := os.ReadFile(caPath)
		if err != nil {
			return err
		}
		pool := x509.NewCertPool()
		if !pool.AppendCertsFromPEM(pem) {
			return fmt.Errorf("%s: no certificate", caPath)
		}
		tlsConfig.RootCAs = pool
	}
	api, err := newAPI()
	if err != nil {
		return err
	}
	client := &http.Client{Timeout: 10 * time.Second, Transport: &http.Transport{TLSClientConfig: tlsConfig}}
	done := make(chan struct{})
	people := make([]*participant, len(members.Tokens))
	errs := make([]error, len(members.Tokens))
	var wg sync.WaitGroup
	for i, token := range members.Tokens {
		people[i] = &participant{name: fmt.Sprintf("load-%d", i+1), http: client, api: api, clip: media,
			origin: members.Origin, down: map[string]*webrtc.PeerConnection{}, done: done}
		wg.Add(1)
		go func() {
			defer wg.Done()
			errs[i] = people[i].run(token, members.RoomID)
		}()
	}
	start := time.Now()
	time.Sleep(stay)
	close(done)
	wg.Wait()
	elapsed := time.Since(start).Seconds()
	failed := false
	for i, p := range people {
		status := "ok"
		if errs[i] != nil {
			status, failed = errs[i].Error(), true
		} else if len(people) > 1 && p.video.Load() == 0 {
			status, failed = "no video received", true
		}
		fmt.Printf("%s: %d down streams, received video %.0f kbit/s, audio %.0f kbit/s: %s\n", p.name,
			p.streams.Load(), float64(p.video.Load())*8/elapsed/1000, float64(p.audio.Load())*8/elapsed/1000, status)
	}
	if failed {
		return fmt.Errorf("a participant failed")
	}
	return nil
}
