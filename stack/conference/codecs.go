package main

// The codecs a group's file may name, and one WebRTC engine per set of codecs in use: a
// group offers and accepts only its own codecs (VP8 and Opus unless its file says otherwise).

import (
	"strings"
	"sync"

	"github.com/pion/interceptor"
	"github.com/pion/webrtc/v4"
)

var videoFeedback = []webrtc.RTCPFeedback{{Type: "goog-remb"}, {Type: "ccm", Parameter: "fir"},
	{Type: "nack"}, {Type: "nack", Parameter: "pli"}}

type codec struct {
	kind   webrtc.RTPCodecType
	params webrtc.RTPCodecParameters
}

func video(mime string, pt webrtc.PayloadType, fmtp string) codec {
	return codec{webrtc.RTPCodecTypeVideo, webrtc.RTPCodecParameters{PayloadType: pt,
		RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: mime, ClockRate: 90000,
			SDPFmtpLine: fmtp, RTCPFeedback: videoFeedback}}}
}

func audio(mime string, pt webrtc.PayloadType, rate uint32, channels uint16, fmtp string) codec {
	return codec{webrtc.RTPCodecTypeAudio, webrtc.RTPCodecParameters{PayloadType: pt,
		RTPCodecCapability: webrtc.RTPCodecCapability{MimeType: mime, ClockRate: rate,
			Channels: channels, SDPFmtpLine: fmtp}}}
}

var codecTable = map[string]codec{
	"vp8":  video(webrtc.MimeTypeVP8, 96, ""),
	"vp9":  video(webrtc.MimeTypeVP9, 98, "profile-id=0"),
	"av1":  video(webrtc.MimeTypeAV1, 41, ""),
	"h264": video(webrtc.MimeTypeH264, 102, "level-asymmetry-allowed=1;packetization-mode=1;profile-level-id=42e01f"),
	"opus": audio(webrtc.MimeTypeOpus, 111, 48000, 2, "minptime=10;useinbandfec=1"),
	"g722": audio(webrtc.MimeTypeG722, 9, 8000, 0, ""),
	"pcmu": audio(webrtc.MimeTypePCMU, 0, 8000, 0, ""),
	"pcma": audio(webrtc.MimeTypePCMA, 8, 8000, 0, ""),
}

// engines makes and keeps one API per codec set; all share the setting engine (and so the
// one media port).
type engines struct {
	settings webrtc.SettingEngine
	mu       sync.Mutex
	apis     map[string]*webrtc.API
}

func (e *engines) forCodecs(names []string) (*webrtc.API, error) {
	key := strings.Join(names, ",")
	e.mu.Lock()
	defer e.mu.Unlock()
	if api := e.apis[key]; api != nil {
		return api, nil
	}
	media := &webrtc.MediaEngine{}
	for _, n := range names {
		c := codecTable[n]
		if err := media.RegisterCodec(c.params, c.kind); err != nil {
			return nil, err
		}
	}
	// Simulcast layers are told apart by their rid, carried in RTP header extensions.
	if err := webrtc.ConfigureSimulcastExtensionHeaders(media); err != nil {
		return nil, err
	}
	registry := &interceptor.Registry{}
	if err := webrtc.RegisterDefaultInterceptors(media, registry); err != nil {
		return nil, err
	}
	api := webrtc.NewAPI(webrtc.WithMediaEngine(media), webrtc.WithInterceptorRegistry(registry),
		webrtc.WithSettingEngine(e.settings))
	if e.apis == nil {
		e.apis = map[string]*webrtc.API{}
	}
	e.apis[key] = api
	return api, nil
}
