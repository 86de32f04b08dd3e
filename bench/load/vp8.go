package main

// Which picture a VP8 stream carries: the size written in its key frames tells the camera's
// full layer from its low one, so the tool can say which layer the server forwarded.

import (
	"encoding/binary"
	"fmt"

	"github.com/pion/rtp/codecs"
)

// frameSize is a picture's width and height; the zero value is "no key frame seen".
type frameSize struct{ width, height uint16 }

func (s frameSize) packed() uint32 { return uint32(s.width)<<16 | uint32(s.height) }

func unpackFrameSize(v uint32) frameSize { return frameSize{uint16(v >> 16), uint16(v)} }

// keyFrameSize reads the size from the start of an encoded VP8 frame (RFC 6386, 9.1): a
// 3-byte frame tag whose lowest bit is 0 for a key frame, the start code 9d 01 2a, then width
// and height in 14 bits each, little-endian. ok is false for any other frame.
func keyFrameSize(frame []byte) (frameSize, bool) {
	if len(frame) < 10 || frame[0]&1 != 0 || frame[3] != 0x9d || frame[4] != 0x01 || frame[5] != 0x2a {
		return frameSize{}, false
	}
	return frameSize{binary.LittleEndian.Uint16(frame[6:8]) & 0x3fff, binary.LittleEndian.Uint16(frame[8:10]) & 0x3fff}, true
}

// packetKeyFrameSize is keyFrameSize for an RTP payload: only the first packet of a frame's
// first partition holds the frame's start.
func packetKeyFrameSize(payload []byte) (frameSize, bool) {
	var vp8 codecs.VP8Packet
	frame, err := vp8.Unmarshal(payload)
	if err != nil || vp8.S != 1 || vp8.PID != 0 {
		return frameSize{}, false
	}
	return keyFrameSize(frame)
}

// firstKeyFrameSize is the size of the first key frame among frames.
func firstKeyFrameSize(frames [][]byte) (frameSize, bool) {
	for _, f := range frames {
		if s, ok := keyFrameSize(f); ok {
			return s, true
		}
	}
	return frameSize{}, false
}

func (s frameSize) String() string {
	if s == (frameSize{}) {
		return "no key frame"
	}
	return fmt.Sprintf("%d×%d", s.width, s.height)
}
