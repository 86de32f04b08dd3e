package main

// Up and down streams under faults: a stream closed while someone subscribes to it, a
// subscriber that never answers, and members who make more streams than anyone needs.

import (
	"fmt"
	"math/rand/v2"
	"testing"
	"time"

	"github.com/pion/webrtc/v4"
)

func anyMessage(*message) bool { return true }

func withID(id string) func(*message) bool { return func(m *message) bool { return m.ID == id } }

func TestNoDownStreamOutlivesItsUpStream(t *testing.T) {
	// The up stream closes just as the subscription has made its peer connection and is
	// about to register it.
	t.Run("closed while the down stream is being made", func(t *testing.T) {
		ts := startServer(t, func(s *server) {
			s.beforeDownRegistered = func(d *downStream) { s.closeUp(d.up) }
		})
		sub, _ := ts.subscriberAndPublisher()
		if m := sub.within("offer", anyMessage, 2*time.Second); m != nil {
			t.Errorf("the subscriber was offered a closed stream: %+v", m)
		}
		if downs := ts.downStreams(sub); len(downs) != 0 {
			t.Errorf("%d down streams of a closed stream are held", len(downs))
		}
	})

	// The publisher closes its stream at random moments around the settle delay, when the
	// subscription starts.
	t.Run("closed by its publisher at any moment", func(t *testing.T) {
		ts := startServer(t, nil)
		sub := ts.joined("tamsell/r", "Борис")
		sub.request()
		sub.sync()
		pub := ts.joined("tamsell/r", "Анна")
		for i := range 30 {
			id := fmt.Sprintf("up%d", i)
			pub.publishAudio(id)
			time.Sleep(time.Duration(rand.IntN(80)) * time.Millisecond)
			pub.send(&message{Type: "close", ID: id})
		}
		pub.sync()
		time.Sleep(300 * time.Millisecond)
		if downs := ts.downStreams(sub); len(downs) != 0 {
			t.Errorf("%d down streams of closed streams are held", len(downs))
		}
		// Every offer the subscriber got was closed again.
		for {
			offer := sub.within("offer", anyMessage, 0)
			if offer == nil {
				break
			}
			if sub.within("close", withID(offer.ID), time.Second) == nil {
				t.Errorf("down stream %s was never closed", offer.ID)
			}
		}
	})
}

// answerOffer answers a down stream's offer as a browser would.
func answerOffer(t *testing.T, p *testPeer, offer *message) {
	t.Helper()
	pc, err := webrtc.NewPeerConnection(webrtc.Configuration{})
	if err != nil {
		t.Fatal(err)
	}
	t.Cleanup(func() { _ = pc.Close() })
	if err := pc.SetRemoteDescription(webrtc.SessionDescription{Type: webrtc.SDPTypeOffer, SDP: offer.SDP}); err != nil {
		t.Fatal(err)
	}
	answer, err := pc.CreateAnswer(nil)
	if err != nil {
		t.Fatal(err)
	}
	if err := pc.SetLocalDescription(answer); err != nil {
		t.Fatal(err)
	}
	p.send(&message{Type: "answer", ID: offer.ID, SDP: answer.SDP})
}

// A subscriber that does not answer gets the offer once more; silent again, the stream is
// closed. One that answers the second offer keeps the stream and can renegotiate it.
func TestUnansweredOfferIsMadeAgainThenClosed(t *testing.T) {
	cases := []struct {
		name          string
		answersSecond bool
	}{{"silent subscriber", false}, {"subscriber answers the second offer", true}}
	for _, c := range cases {
		t.Run(c.name, func(t *testing.T) {
			ts := startServer(t, func(s *server) { s.limits.answerTimeout = 300 * time.Millisecond })
			sub, _ := ts.subscriberAndPublisher()
			first := sub.next("offer", anyMessage)
			again := sub.next("offer|close", withID(first.ID))
			if again.Type != "offer" {
				t.Fatalf("want the offer again, got %+v", again)
			}
			if !c.answersSecond {
				if m := sub.next("offer|close", withID(first.ID)); m.Type != "close" {
					t.Errorf("want a close after the second silence, got %+v", m)
				}
				time.Sleep(100 * time.Millisecond)
				if downs := ts.downStreams(sub); len(downs) != 0 {
					t.Errorf("%d down streams held after the close", len(downs))
				}
				return
			}
			answerOffer(t, sub, again)
			if m := sub.within("offer|close", withID(first.ID), time.Second); m != nil {
				t.Fatalf("an answered stream got %+v", m)
			}
			sub.send(&message{Type: "renegotiate", ID: first.ID})
			sub.next("offer", withID(first.ID))
		})
	}
}
