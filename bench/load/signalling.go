package main

// The protocol messages a synthetic participant exchanges with the conference server, and
// the service requests before it: call credentials, then the authorisation server.

import (
	"bytes"
	"encoding/json"
	"fmt"
	"io"
	"net/http"
	"strings"
	"sync"
	"time"

	"github.com/gorilla/websocket"
	"github.com/pion/webrtc/v4"
)

type message struct {
	Type      string                   `json:"type"`
	Kind      string                   `json:"kind,omitempty"`
	Version   []string                 `json:"version,omitempty"`
	ID        string                   `json:"id,omitempty"`
	Replace   string                   `json:"replace,omitempty"`
	Source    string                   `json:"source,omitempty"`
	Username  string                   `json:"username,omitempty"`
	Password  string                   `json:"password,omitempty"`
	Token     string                   `json:"token,omitempty"`
	Group     string                   `json:"group,omitempty"`
	Label     string                   `json:"label,omitempty"`
	SDP       string                   `json:"sdp,omitempty"`
	Candidate *webrtc.ICECandidateInit `json:"candidate,omitempty"`
	Request   any                      `json:"request,omitempty"`
	Error     string                   `json:"error,omitempty"`
	Value     any                      `json:"value,omitempty"`
}

type credentials struct {
	Group         string `json:"group"`
	Username      string `json:"username"`
	AuthServer    string `json:"authServer"`
	GroupLocation string `json:"groupLocation"`
	JoinCode      string `json:"joinCode"`
	WebsocketURL  string `json:"websocketUrl"`
}

func postJSON(c *http.Client, url, bearer string, body any) (*http.Response, error) {
	raw, _ := json.Marshal(body)
	req, err := http.NewRequest(http.MethodPost, url, bytes.NewReader(raw))
	if err != nil {
		return nil, err
	}
	req.Header.Set("Content-Type", "application/json")
	if bearer != "" {
		req.Header.Set("Authorization", "Bearer "+bearer)
	}
	return c.Do(req)
}

// callCredentials asks the service for the room's credentials.
func callCredentials(c *http.Client, origin, token, roomID string) (*credentials, error) {
	resp, err := postJSON(c, origin+"/v1/calls/credentials", token, map[string]string{"roomId": roomID})
	if err != nil {
		return nil, err
	}
	defer resp.Body.Close()
	if resp.StatusCode != http.StatusOK {
		text, _ := io.ReadAll(resp.Body)
		return nil, fmt.Errorf("call credentials: %s %s", resp.Status, text)
	}
	var cr credentials
	return &cr, json.NewDecoder(resp.Body).Decode(&cr)
}

// joinSecret asks the authorisation server: 204 lets the join code through as the
// password, a JWT body is a token for the conference server.
func joinSecret(c *http.Client, cr *credentials) (password, token string, err error) {
	resp, err := postJSON(c, cr.AuthServer, "", map[string]string{
		"location": cr.GroupLocation, "username": cr.Username, "password": cr.JoinCode})
	if err != nil {
		return "", "", err
	}
	defer resp.Body.Close()
	body, _ := io.ReadAll(resp.Body)
	switch {
	case resp.StatusCode == http.StatusNoContent:
		return cr.JoinCode, "", nil
	case resp.StatusCode == http.StatusOK && strings.HasPrefix(resp.Header.Get("Content-Type"), "application/jwt"):
		return "", string(body), nil
	}
	return "", "", fmt.Errorf("authorisation server: %s %s", resp.Status, body)
}

// socket serialises the writes of one WebSocket.
type socket struct {
	mu   sync.Mutex
	conn *websocket.Conn
}

func (s *socket) send(m *message) error {
	s.mu.Lock()
	defer s.mu.Unlock()
	return s.conn.WriteJSON(m)
}

// bye ends the session as a leaving client does, so the server logs no broken connection.
func (s *socket) bye() {
	s.mu.Lock()
	defer s.mu.Unlock()
	_ = s.conn.WriteControl(websocket.CloseMessage,
		websocket.FormatCloseMessage(websocket.CloseNormalClosure, ""), time.Now().Add(time.Second))
}
