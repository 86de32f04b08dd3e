package main

import (
	"testing"

	"github.com/pion/rtp/codecs"
)

// A key frame's first bytes: frame tag (key frame, shown), start code, 1280×720 with the
// scaling bits set, which are not part of the size.
var key1280 = []byte{0x50, 0x42, 0x00, 0x9d, 0x01, 0x2a, 0x00, 0x45, 0xd0, 0x42, 0xff, 0xff}

func TestKeyFrameSize(t *testing.T) {
	inter := append([]byte{key1280[0] | 1}, key1280[1:]...)
	badStart := append(append([]byte{}, key1280[:3]...), append([]byte{0x9d, 0x01, 0x2b}, key1280[6:]...)...)
	for _, c := range []struct {
		name  string
		frame []byte
		want  frameSize
		ok    bool
	}{
		{"key frame", key1280, frameSize{1280, 720}, true},
		{"inter frame", inter, frameSize{}, false},
		{"wrong start code", badStart, frameSize{}, false},
		{"cut short", key1280[:9], frameSize{}, false},
	} {
		got, ok := keyFrameSize(c.frame)
		if got != c.want || ok != c.ok {
			t.Errorf("%s: got %v %v, want %v %v", c.name, got, ok, c.want, c.ok)
		}
	}
}

// Only the packet that starts a frame's first partition tells its size, whichever way the
// payloader split the frame.
func TestPacketKeyFrameSize(t *testing.T) {
	frame := append(append([]byte{}, key1280...), make([]byte, 3000)...)
	payloader := &codecs.VP8Payloader{EnablePictureID: true}
	packets := payloader.Payload(1200, frame)
	if len(packets) < 2 {
		t.Fatalf("the frame went out in %d packet(s)", len(packets))
	}
	for i, pkt := range packets {
		got, ok := packetKeyFrameSize(pkt)
		if want := i == 0; ok != want || (ok && got != (frameSize{1280, 720})) {
			t.Errorf("packet %d: got %v %v", i, got, ok)
		}
	}
	if _, ok := firstKeyFrameSize([][]byte{key1280[:5], frame}); !ok {
		t.Error("firstKeyFrameSize passed over the key frame")
	}
}
