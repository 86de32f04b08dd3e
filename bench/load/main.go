// Command load joins the local stack's room as N synthetic participants, each sending a
// test picture (VP8, in two simulcast layers) and a tone (Opus) from a clip made by
// make-clip.mjs and receiving every other participant, so that one real program, or the
// conference server, can be measured in a crowded call. It is a client of the conference
// protocol of its own, for measurement only.
//
//	load -members FILE -clip DIR [-ca FILE] [-seconds N] [-from N] [-layer full|low]
//
// FILE holds {"origin", "roomId", "tokens": [access token, …]}, one token per participant.
// Each asks for every other's audio and the camera layer -layer names. At the end (after
// -seconds, or at SIGTERM or SIGINT) each participant's received rates are printed, counted
// from -from seconds on, the video's per picture size (so per layer).
// The exit status is 1 when one could not join, the server reported an error to one, or,
// with two or more, one did not receive every other's video in the layer asked for.
package main

import (
	"crypto/tls"
	"crypto/x509"
	"encoding/json"
	"flag"
	"fmt"
	"net/http"
	"os"
	"os/signal"
	"sort"
	"strings"
	"sync"
	"syscall"
	"time"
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
	layer := flag.String("layer", "full", "the camera layer each participant asks for: full or low")
	from := flag.Int("from", 0, "seconds into the stay from which the received rates are counted")
	flag.Parse()
	if *layer != "full" && *layer != "low" {
		fmt.Fprintln(os.Stderr, "load: -layer is full or low")
		os.Exit(2)
	}
	if *from < 0 || *from >= *seconds {
		fmt.Fprintln(os.Stderr, "load: -from is less than -seconds")
		os.Exit(2)
	}
	if err := run(*membersPath, *clipDir, *caPath, *layer, time.Duration(*from)*time.Second,
		time.Duration(*seconds)*time.Second); err != nil {
		fmt.Fprintln(os.Stderr, "load:", err)
		os.Exit(1)
	}
}

func run(membersPath, clipDir, caPath, layer string, from, stay time.Duration) error {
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
	// What the server's "video" and "video-low" should carry: the clip's layers, by size.
	request, frames := "video", media.video
	if layer == "low" {
		request, frames = "video-low", media.low
	}
	want, ok := firstKeyFrameSize(frames)
	if !ok {
		return fmt.Errorf("%s: the %s layer has no key frame", clipDir, layer)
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
	ours := map[string]bool{}
	for i := range members.Tokens {
		people[i] = newParticipant(fmt.Sprintf("load-%d", i+1))
		people[i].http, people[i].api, people[i].clip, people[i].origin = client, api, media, members.Origin
		people[i].request, people[i].done = request, done
		ours[people[i].id] = true
	}
	var wg sync.WaitGroup
	for i, token := range members.Tokens {
		wg.Add(1)
		go func() {
			defer wg.Done()
			errs[i] = people[i].run(token, members.RoomID)
		}()
	}
	fmt.Printf("each sends: %s, audio %.0f kbit/s (the clip's payload; the layer asked for is %s)\n",
		media.layers(), media.rate(media.audio, audioPackets), want)
	// SIGTERM or SIGINT end the stay early, the figures still printed (the benches stop the
	// tool when their measurement ends).
	stop := make(chan os.Signal, 1)
	signal.Notify(stop, syscall.SIGTERM, os.Interrupt)
	start := time.Now()
	wait := func(d time.Duration) bool {
		select {
		case <-time.After(d):
			return true
		case <-stop:
			return false
		}
	}
	counted := start
	stayed := true
	if from > 0 {
		if stayed = wait(from); stayed {
			counted = time.Now()
			for _, p := range people {
				p.startCounting()
			}
		}
	}
	if stayed {
		wait(stay - time.Since(start))
	}
	elapsed := time.Since(counted).Seconds()
	close(done)
	wg.Wait()
	failed := false
	for i, p := range people {
		line, problems := p.report(elapsed, ours, want, len(people)-1)
		if errs[i] != nil {
			problems = append([]string{errs[i].Error()}, problems...)
		}
		status := "ok"
		if len(problems) > 0 {
			status, failed = strings.Join(problems, "; "), true
		}
		fmt.Printf("%s: %s: %s\n", p.name, line, status)
	}
	if failed {
		return fmt.Errorf("a participant failed")
	}
	return nil
}

// report is a participant's received rates, the video per picture size, and what went wrong:
// the server's complaints, and, when there are others, any other participant of this tool
// whose video did not arrive or arrived in another layer than asked for (want).
func (p *participant) report(elapsed float64, ours map[string]bool, want frameSize, others int) (string, []string) {
	kbits := func(bytes int64) float64 { return float64(bytes) * 8 / elapsed / 1000 }
	type layer struct {
		streams int
		bytes   int64
	}
	layers := map[frameSize]*layer{}
	var audio int64
	seen := map[string]bool{}
	var problems []string
	for _, s := range p.allStreams() {
		audio += s.audio.Load() - s.audioBefore.Load()
		video := s.video.Load() - s.videoBefore.Load()
		if video == 0 {
			continue
		}
		size := unpackFrameSize(s.frame.Load())
		if layers[size] == nil {
			layers[size] = &layer{}
		}
		layers[size].streams++
		layers[size].bytes += video
		if ours[s.source] {
			seen[s.source] = true
			if size != want {
				problems = append(problems, fmt.Sprintf("a stream of %s where %s was asked for", size, want))
			}
		}
	}
	var parts []string
	for size, l := range layers {
		parts = append(parts, fmt.Sprintf("%s ×%d %.0f kbit/s", size, l.streams, kbits(l.bytes)))
	}
	sort.Strings(parts)
	if len(parts) == 0 {
		parts = []string{"none"}
	}
	if len(seen) < others {
		problems = append(problems, fmt.Sprintf("video of %d of the %d others", len(seen), others))
	}
	problems = append(problems, p.troubles()...)
	return fmt.Sprintf("%d down streams, received video %s, audio %.0f kbit/s",
		p.streams.Load(), strings.Join(parts, ", "), kbits(audio)), problems
}
