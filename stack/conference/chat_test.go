package main

import (
	"strings"
	"testing"
	"time"
)

// Chat goes to one member or the whole group, stamped by the server: the sender's id and
// name, its op privilege and the server's own time, whatever the sender wrote in them.
func TestChatDelivery(t *testing.T) {
	ts := startServer(t, nil)
	op := ts.joinedWith("tamsell/r", "Ольга", []string{"op", "present", "message"}, nil)
	anna := ts.joinedWith("tamsell/r", "Анна", []string{"present", "message", "caption"}, nil)
	boris := ts.joinedWith("tamsell/r", "Борис", []string{"present", "message"}, nil)
	everyone := []*testPeer{op, anna, boris}
	names := map[*testPeer]string{op: "Ольга", anna: "Анна", boris: "Борис"}

	cases := []struct {
		name       string
		from       *testPeer
		kind, dest string
		noecho     bool
		reach      []*testPeer
		privileged bool
	}{
		{"to the group", anna, "", "", false, everyone, false},
		{"to the group without echo", anna, "", "", true, []*testPeer{op, boris}, false},
		{"to one member", boris, "", anna.id, false, []*testPeer{anna}, false},
		{"a first-person line", boris, "me", "", false, everyone, false},
		{"a caption by one allowed to", anna, "caption", "", false, everyone, false},
		{"from an operator", op, "", boris.id, false, []*testPeer{boris}, true},
	}
	for _, c := range cases {
		before := time.Now().Add(-time.Second)
		text := "<b>привет</b> " + c.name
		c.from.send(&message{Type: "chat", Kind: c.kind, Source: c.from.id, Dest: c.dest, NoEcho: c.noecho,
			Privileged: true, Time: "2001-01-01T00:00:00Z", Value: text})
		for _, p := range everyone {
			reached := false
			for _, r := range c.reach {
				reached = reached || r == p
			}
			if !reached {
				nothingCame(t, c.from, p, "chat")
				continue
			}
			m := p.next("chat", anyMessage)
			value, _ := m.Value.(string)
			if m.Source != c.from.id || m.Username == nil || *m.Username != names[c.from] || m.Kind != c.kind ||
				m.Dest != c.dest || m.Privileged != c.privileged || value != text {
				t.Errorf("%s: %s got %+v", c.name, names[p], m)
			}
			stamp, err := time.Parse(time.RFC3339Nano, m.Time)
			if err != nil || stamp.Before(before) {
				t.Errorf("%s: time %q is not the server's (%v)", c.name, m.Time, err)
			}
		}
	}
}

// What a chat message is refused for, each with an error to the sender and nothing to the
// others.
func TestChatRefusals(t *testing.T) {
	ts := startServer(t, nil)
	anna := ts.joinedWith("tamsell/r", "Анна", []string{"present", "message"}, nil)
	mute := ts.joinedWith("tamsell/r", "Борис", []string{"present"}, nil)
	vera := ts.joinedWith("tamsell/r", "Вера", []string{"present", "message"}, nil)
	other := "Вера"
	cases := []struct {
		name string
		from *testPeer
		m    *message
		want string
	}{
		{"without the message permission", mute, &message{Source: mute.id, Value: "привет"}, textNotAuthorised},
		{"a caption without its permission", anna, &message{Kind: "caption", Source: anna.id, Value: "титр"}, textNotAuthorised},
		{"an unknown kind", anna, &message{Kind: "shout", Source: anna.id, Value: "эй"}, `unknown chat kind "shout"`},
		{"under another's id", anna, &message{Source: vera.id, Value: "это Вера"}, textSpoofed},
		{"under another's name", anna, &message{Source: anna.id, Username: &other, Value: "это Вера"}, textSpoofed},
		{"without a source", anna, &message{Value: "кто я"}, textSpoofed},
		{"to no member", anna, &message{Source: anna.id, Dest: "nobody", Value: "алло"}, textNoSuchUser},
		{"an object for a text", anna, &message{Source: anna.id, Value: map[string]any{"text": "привет"}}, textChatValue},
		{"no value", anna, &message{Source: anna.id}, textChatValue},
		{"too long", anna, &message{Source: anna.id, Value: strings.Repeat("я", maxChatLength)}, textChatLength},
	}
	for _, c := range cases {
		c.m.Type = "chat"
		c.from.send(c.m)
		if got := errorText(t, c.from); got != c.want {
			t.Errorf("%s: error %q, want %q", c.name, got, c.want)
		}
		for _, p := range []*testPeer{anna, mute, vera} {
			nothingCame(t, c.from, p, "chat")
		}
	}

	// Before a join there is no one to talk to.
	lone := ts.dial(randomID())
	lone.next("handshake", anyMessage)
	lone.send(&message{Type: "chat", Source: lone.id, Value: "есть кто?"})
	if got := errorText(t, lone); got != textNotJoined {
		t.Errorf("before a join: %q", got)
	}
}
