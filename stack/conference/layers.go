package main

// Simulcast layers. A publisher may send its camera as several encodings of one track, told
// apart by their rid and listed in the offer from the highest throughput to the lowest. Each
// receiver gets one of them on one outgoing track of its own: the layer it asked for with
// "request" (per label, the empty label being the default) or, for one down stream,
// "requestStream". "video" asks for the full picture and "video-low" for the low layer; a
// list that names both gets the full one, and a layer that does not exist gives way to the
// nearest that does.
//
// Switching keeps the receiver's picture alive: the old layer is forwarded until the new
// one starts a key frame (asked for at once), and sequence numbers and timestamps are
// rewritten so that the receiver sees one continuous stream.

import (
	"strings"
	"sync"
	"time"

	"github.com/pion/rtp"
	"github.com/pion/webrtc/v4"
)

type layerWant int

const (
	wantNoVideo layerWant = iota
	wantLow
	wantFull
)

// A receiver's current layer that has sent nothing this long is taken as switched off by
// its publisher (a browser drops its top layer when its uplink is short): the receiver gets
// whatever layer still flows until the wanted one comes back.
const layerStallAfter = time.Second

// Key frames are asked for at most this often per receiver while a switch waits.
const keyframeRequestGap = 300 * time.Millisecond

// wantsOf reads one request list: whether it asks for audio and which video layer.
func wantsOf(kinds []string) (audio bool, video layerWant) {
	for _, k := range kinds {
		switch k {
		case "audio":
			audio = true
		case "video":
			video = wantFull
		case "video-low":
			if video == wantNoVideo {
				video = wantLow
			}
		}
	}
	return audio, video
}

// ridOrder lists the rids of the offer's video section in the order the publisher sent
// them (highest throughput first).
func ridOrder(sdp string) []string {
	inVideo := false
	for _, line := range strings.Split(sdp, "\n") {
		line = strings.TrimSpace(line)
		if strings.HasPrefix(line, "m=") {
			inVideo = strings.HasPrefix(line, "m=video")
			continue
		}
		if rest, ok := strings.CutPrefix(line, "a=simulcast:send "); ok && inVideo {
			var out []string
			for _, alt := range strings.Split(strings.Fields(rest)[0], ";") {
				// "~" marks a paused layer and "," separates alternatives: the first is the rid.
				out = append(out, strings.TrimPrefix(strings.Split(alt, ",")[0], "~"))
			}
			return out
		}
	}
	return nil
}

// videoLayers returns u's video tracks from the highest layer to the lowest.
func (u *upStream) videoLayers() []*forwardTrack {
	u.mu.Lock()
	defer u.mu.Unlock()
	var out []*forwardTrack
	for _, t := range u.tracks {
		if t.kind == webrtc.RTPCodecTypeVideo {
			out = append(out, t)
		}
	}
	rank := func(t *forwardTrack) int {
		for i, r := range u.rids {
			if r == t.rid {
				return i
			}
		}
		return len(u.rids) // unknown rids after the announced ones, in arrival order
	}
	for i := 1; i < len(out); i++ {
		for j := i; j > 0 && rank(out[j]) < rank(out[j-1]); j-- {
			out[j], out[j-1] = out[j-1], out[j]
		}
	}
	return out
}

// layerFor picks the layer a receiver wants among those that exist (nil: none).
func layerFor(layers []*forwardTrack, want layerWant) *forwardTrack {
	if want == wantNoVideo || len(layers) == 0 {
		return nil
	}
	if want == wantLow {
		return layers[len(layers)-1]
	}
	return layers[0]
}

// videoSink is one receiver's video of one up stream: its own outgoing track, fed by one
// layer at a time.
type videoSink struct {
	local *webrtc.TrackLocalStaticRTP
	codec string

	mu      sync.Mutex
	want    layerWant
	desired *forwardTrack // the layer want names, of those that exist
	current *forwardTrack // the layer being forwarded
	started bool
	// Rewriting: out = in + offset, rebased at every switch.
	seqOffset uint16
	tsOffset  uint32
	lastSeq   uint16
	lastTS    uint32
	lastAt    time.Time // when current last forwarded a packet
	lastAsked time.Time
	// The receiver's connection is up. Before it, packets would be dropped and a key frame
	// asked for would be wasted: a browser serves one request per layer every 300 ms or so,
	// so a picture spent before the connection delays the one that counts.
	live bool
}

// retarget takes a new want and the layers that exist; a switch waits for a key frame of
// the new layer, which is asked for now.
func (s *videoSink) retarget(want layerWant, layers []*forwardTrack) {
	s.mu.Lock()
	s.want = want
	s.desired = layerFor(layers, want)
	ask := s.live && s.desired != nil && s.desired != s.current
	if ask {
		s.lastAsked = time.Now()
	}
	desired := s.desired
	s.mu.Unlock()
	if ask {
		desired.requestKeyframe()
	}
}

// goLive marks the receiver's connection up and returns the layer to ask a first key
// frame of (nil: none); the picture starts from the first packet after it.
func (s *videoSink) goLive() *forwardTrack {
	s.mu.Lock()
	s.live = true
	s.mu.Unlock()
	return s.layerRequest()
}

// layerRequest is the layer a receiver's own request for a picture goes to.
func (s *videoSink) layerRequest() *forwardTrack {
	s.mu.Lock()
	defer s.mu.Unlock()
	if s.current != nil {
		return s.current
	}
	return s.desired
}

// forward passes one packet of layer from on if it belongs to what the receiver gets.
func (s *videoSink) forward(from *forwardTrack, p *rtp.Packet, now time.Time) {
	s.mu.Lock()
	if s.want == wantNoVideo || !s.live {
		s.mu.Unlock()
		return
	}
	// Nothing forwarded yet: the first layer that flows starts the picture (a browser
	// may hold its top layer back until its bandwidth estimate has grown), and the wanted
	// one takes over at its first key frame.
	if s.current == nil {
		s.switchTo(from, p, now)
	} else if from != s.current {
		stalled := now.Sub(s.lastAt) > layerStallAfter
		if from != s.desired && !stalled {
			s.mu.Unlock()
			return
		}
		if !isKeyframe(s.codec, p.Payload) {
			ask := now.Sub(s.lastAsked) > keyframeRequestGap
			if ask {
				s.lastAsked = now
			}
			s.mu.Unlock()
			if ask {
				from.requestKeyframe()
			}
			return
		}
		s.switchTo(from, p, now)
	}
	out := *p
	out.SequenceNumber = p.SequenceNumber + s.seqOffset
	out.Timestamp = p.Timestamp + s.tsOffset
	if int16(out.SequenceNumber-s.lastSeq) > 0 || !s.started {
		s.lastSeq = out.SequenceNumber
	}
	if int32(out.Timestamp-s.lastTS) > 0 || !s.started {
		s.lastTS = out.Timestamp
	}
	s.started = true
	s.lastAt = now
	s.mu.Unlock()
	_ = s.local.WriteRTP(&out)
}

// switchTo makes from the forwarded layer, so that its first packet follows the last one
// sent (s.mu held).
func (s *videoSink) switchTo(from *forwardTrack, p *rtp.Packet, now time.Time) {
	s.current = from
	if !s.started {
		return
	}
	s.seqOffset = s.lastSeq + 1 - p.SequenceNumber
	// The layers share a clock rate but not a timestamp origin: the new one continues from
	// the last timestamp sent, advanced by the time that passed.
	gap := max(uint32(now.Sub(s.lastAt).Seconds()*90000), 1)
	s.tsOffset = s.lastTS + gap - p.Timestamp
}

// isKeyframe says whether an RTP payload starts a key frame; for codecs it cannot read it
// says yes, so a switch is never held back for ever.
func isKeyframe(mime string, payload []byte) bool {
	switch strings.ToLower(mime) {
	case strings.ToLower(webrtc.MimeTypeVP8):
		return vp8Keyframe(payload)
	case strings.ToLower(webrtc.MimeTypeVP9):
		// Start of a frame (B) that is not predicted from an earlier one (P clear).
		return len(payload) > 0 && payload[0]&0x08 != 0 && payload[0]&0x40 == 0
	case strings.ToLower(webrtc.MimeTypeH264):
		return h264Keyframe(payload)
	}
	return true
}

func vp8Keyframe(p []byte) bool {
	if len(p) < 1 {
		return false
	}
	start, partition := p[0]&0x10 != 0, p[0]&0x07
	i := 1
	if p[0]&0x80 != 0 { // extensions
		if len(p) < 2 {
			return false
		}
		x := p[1]
		i = 2
		if x&0x80 != 0 { // picture id, one or two bytes
			if len(p) <= i {
				return false
			}
			if p[i]&0x80 != 0 {
				i++
			}
			i++
		}
		if x&0x40 != 0 {
			i++
		}
		if x&0x30 != 0 {
			i++
		}
	}
	return start && partition == 0 && len(p) > i && p[i]&0x01 == 0
}

func h264Keyframe(p []byte) bool {
	if len(p) < 1 {
		return false
	}
	isKey := func(nal byte) bool { t := nal & 0x1f; return t == 5 || t == 7 }
	switch p[0] & 0x1f {
	case 24: // STAP-A: two-byte sizes, each followed by a unit
		for i := 1; i+2 < len(p); {
			size := int(p[i])<<8 | int(p[i+1])
			if i+2 < len(p) && isKey(p[i+2]) {
				return true
			}
			i += 2 + size
		}
		return false
	case 28: // FU-A: the start fragment carries the unit's type
		return len(p) > 1 && p[1]&0x80 != 0 && isKey(p[1])
	}
	return isKey(p[0])
}
