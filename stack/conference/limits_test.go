package main

// What one member can make the server hold: streams, UDP ports and remote candidates.

import (
	"fmt"
	"os"
	"path/filepath"
	"strings"
	"testing"
	"time"

	"github.com/pion/webrtc/v4"
)

func TestUpStreamsAreCappedPerConnectionAndPerUser(t *testing.T) {
	ts := startServer(t, func(s *server) {
		s.limits.upStreamsPerConnection = 3
		s.limits.upStreamsPerUser = 5
	})
	anna1 := ts.joined("tamsell/r", "Анна")
	anna2 := ts.joined("tamsell/r", "Анна")
	boris := ts.joined("tamsell/r", "Борис")
	steps := []struct {
		who  *testPeer
		id   string
		want string
	}{
		{anna1, "a1", "answer"}, {anna1, "a2", "answer"}, {anna1, "a3", "answer"},
		{anna1, "a4", "abort"}, // the connection's cap
		{anna2, "b1", "answer"}, {anna2, "b2", "answer"},
		{anna2, "b3", "abort"},  // the user's cap, over both connections
		{boris, "c1", "answer"}, // another member is not held back
	}
	for _, s := range steps {
		if got := s.who.publish(s.id); got.Type != s.want {
			t.Errorf("offer %s: want %s, got %+v", s.id, s.want, got)
		}
	}
	// A closed stream gives its place back; so does an aborted offer's.
	anna1.send(&message{Type: "close", ID: "a1"})
	anna1.sync() // the close travels on another socket than the next offer
	if got := anna2.publish("b4"); got.Type != "answer" {
		t.Errorf("after a close: want answer, got %+v", got)
	}
}

// udpSockets counts this process's UDP sockets (test peers and server alike).
func udpSockets(t *testing.T) int {
	t.Helper()
	table, err := os.ReadFile("/proc/self/net/udp")
	if err != nil {
		t.Skip("no /proc/self/net/udp")
	}
	inodes := map[string]bool{}
	for _, line := range strings.Split(string(table), "\n")[1:] {
		if f := strings.Fields(line); len(f) > 9 {
			inodes[f[9]] = true
		}
	}
	fds, err := os.ReadDir("/proc/self/fd")
	if err != nil {
		t.Fatal(err)
	}
	n := 0
	for _, fd := range fds {
		target, _ := os.Readlink(filepath.Join("/proc/self/fd", fd.Name()))
		if inode, ok := strings.CutPrefix(target, "socket:["); ok && inodes[strings.TrimSuffix(inode, "]")] {
			n++
		}
	}
	return n
}

// Every stream's media goes through one port: many streams take no more ports, so no member
// can leave the others without a candidate.
func TestStreamsShareOneMediaPort(t *testing.T) {
	ts := startServer(t, nil)
	before := udpSockets(t)
	ports := map[string]int{}
	for i := range 3 {
		p := ts.joined("tamsell/r", fmt.Sprintf("member %d", i))
		for j := range 6 {
			id := fmt.Sprintf("up%d-%d", i, j)
			if a := p.publish(id); a.Type != "answer" {
				t.Fatalf("offer %s refused: %+v", id, a)
			}
			ice := p.next("ice", withID(id))
			ports[strings.Fields(ice.Candidate.Candidate)[5]]++
		}
	}
	time.Sleep(200 * time.Millisecond) // gathering is done by the first candidate, but be fair
	if len(ports) != 1 {
		t.Errorf("want every stream on one port, got %v", ports)
	}
	if grown := udpSockets(t) - before; grown > 0 {
		t.Errorf("18 streams opened %d UDP sockets", grown)
	}
}

// remoteCandidates counts the signalled remote candidates the stream's ICE agent holds (not
// the peer-reflexive ones it learns from checks).
func remoteCandidates(t *testing.T, pc *webrtc.PeerConnection) int {
	n := 0
	for _, s := range pc.GetStats() {
		if c, ok := s.(webrtc.ICECandidateStats); ok && c.Type == webrtc.StatsTypeRemoteCandidate &&
			c.CandidateType == webrtc.ICECandidateTypeHost {
			n++
		}
	}
	return n
}

// A flood of distinct candidates for one's own stream, or for a down stream whose answer
// has not come, is cut at the cap: neither the waiting list nor ICE grows past it.
func TestRemoteCandidateFloodIsCapped(t *testing.T) {
	const limit, count = 16, 5000
	flood := func(p *testPeer, id string) {
		for i := range count {
			cand := fmt.Sprintf("candidate:%d 1 udp 2130706431 127.0.0.1 %d typ host", i, 1024+i)
			mid, index := "0", uint16(0)
			p.send(&message{Type: "ice", ID: id,
				Candidate: &webrtc.ICECandidateInit{Candidate: cand, SDPMid: &mid, SDPMLineIndex: &index}})
		}
		p.sync()
	}

	t.Run("up stream, given to ICE", func(t *testing.T) {
		ts := startServer(t, func(s *server) { s.limits.remoteCandidates = limit })
		pub := ts.joined("tamsell/r", "Анна")
		pub.publish("up1")
		flood(pub, "up1")
		u := ts.upStream(pub, "up1")
		if n := remoteCandidates(t, u.pc); n == 0 || n > limit {
			t.Errorf("ICE holds %d remote candidates, want 1..%d", n, limit)
		}
	})

	t.Run("down stream, waiting for the answer", func(t *testing.T) {
		ts := startServer(t, func(s *server) { s.limits.remoteCandidates = limit })
		sub, _ := ts.subscriberAndPublisher()
		offer := sub.next("offer", anyMessage)
		flood(sub, offer.ID)
		d := ts.downStreams(sub)[0]
		d.remoteICE.mu.Lock()
		waiting := len(d.remoteICE.pending)
		d.remoteICE.mu.Unlock()
		if waiting == 0 || waiting > limit {
			t.Errorf("%d candidates wait for the answer, want 1..%d", waiting, limit)
		}
		// The answer hands ICE what waited, and no more.
		answerOffer(t, sub, offer)
		sub.sync()
		if n := remoteCandidates(t, d.pc); n == 0 || n > limit {
			t.Errorf("ICE holds %d remote candidates, want 1..%d", n, limit)
		}
	})
}
