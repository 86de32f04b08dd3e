package main

// The media the synthetic participants send: frames encoded once by make-clip.mjs, each
// prefixed with its length (4 bytes, big-endian).

import (
	"encoding/binary"
	"fmt"
	"os"
	"path/filepath"
)

type clip struct {
	video [][]byte // VP8 frames, 24 a second
	low   [][]byte // the same at half size, the camera's low layer
	audio [][]byte // Opus packets, 20 ms each
}

func readFrames(path string) ([][]byte, error) {
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	var frames [][]byte
	for len(data) > 0 {
		if len(data) < 4 {
			return nil, fmt.Errorf("%s: a frame's length is cut off", path)
		}
		n := int(binary.BigEndian.Uint32(data))
		if n > len(data)-4 {
			return nil, fmt.Errorf("%s: a frame of %d bytes is cut off", path, n)
		}
		frames = append(frames, data[4:4+n])
		data = data[4+n:]
	}
	if len(frames) == 0 {
		return nil, fmt.Errorf("%s: no frames", path)
	}
	return frames, nil
}

func loadClip(dir string) (*clip, error) {
	video, err := readFrames(filepath.Join(dir, "video.vp8"))
	if err != nil {
		return nil, err
	}
	low, err := readFrames(filepath.Join(dir, "video-low.vp8"))
	if err != nil {
		return nil, err
	}
	audio, err := readFrames(filepath.Join(dir, "audio.opus"))
	if err != nil {
		return nil, err
	}
	return &clip{video: video, low: low, audio: audio}, nil
}

// rate is the payload rate of frames sent perSecond a second, in kbit/s.
func (c *clip) rate(frames [][]byte, perSecond int) float64 {
	total := 0
	for _, f := range frames {
		total += len(f)
	}
	return float64(total) * 8 * float64(perSecond) / float64(len(frames)) / 1000
}

// layers tells the camera's two layers' sizes and rates.
func (c *clip) layers() string {
	full, _ := firstKeyFrameSize(c.video)
	low, _ := firstKeyFrameSize(c.low)
	return fmt.Sprintf("full layer %s %.0f kbit/s, low layer %s %.0f kbit/s",
		full, c.rate(c.video, videoFPS), low, c.rate(c.low, videoFPS))
}
