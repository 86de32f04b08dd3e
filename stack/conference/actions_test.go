package main

import (
	"reflect"
	"testing"
)

// nothingCame fails if p holds a message of the type once the sender's earlier messages are
// handled: the sender's pong follows whatever it made the server send, and p's pong follows
// whatever was queued for p before it.
func nothingCame(t *testing.T, sender, p *testPeer, typ string) {
	t.Helper()
	sender.sync()
	p.sync()
	if m := p.within(typ, anyMessage, 0); m != nil {
		t.Errorf("%s got %+v", p.id, m)
	}
}

// drain forgets what p received so far (the users table of its join, say).
func drain(p *testPeer) {
	p.sync() // everything before the pong is now held
	p.held = nil
}

func errorText(t *testing.T, p *testPeer) string {
	t.Helper()
	m := p.next("usermessage", func(m *message) bool { return m.Kind == "error" })
	text, _ := m.Value.(string)
	return text
}

func userChange(id string) func(*message) bool {
	return func(m *message) bool { return m.ID == id && m.Kind == "change" }
}

func setData(p *testPeer, value any) {
	p.send(&message{Type: "useraction", Kind: "setdata", Source: p.id, Dest: p.id, Value: value})
}

// A member's own data: given at the join, merged entry by entry by "setdata" (null removes
// an entry), announced with the whole data to every member, the setter too, and shown to
// newcomers. No permission beyond membership is asked for it.
func TestSetData(t *testing.T) {
	ts := startServer(t, nil)
	boris := ts.joinedWith("tamsell/r", "Борис", []string{}, nil)
	anna := ts.joinedWith("tamsell/r", "Анна", []string{"present"}, map[string]any{"camera": true})
	if add := boris.next("user", withID(anna.id)); add.Kind != "add" || add.Data["camera"] != true {
		t.Fatalf("the join's data is not in the user add: %+v", add)
	}

	steps := []struct {
		set  map[string]any
		want map[string]any
	}{
		{map[string]any{"microphone": false}, map[string]any{"camera": true, "microphone": false}},
		{map[string]any{"camera": false, "note": "перерыв"}, map[string]any{"camera": false, "microphone": false, "note": "перерыв"}},
		{map[string]any{"note": nil}, map[string]any{"camera": false, "microphone": false}},
		{map[string]any{}, map[string]any{"camera": false, "microphone": false}},
	}
	for _, s := range steps {
		setData(anna, s.set)
		for _, p := range []*testPeer{anna, boris} {
			if got := p.next("user", userChange(anna.id)).Data; !reflect.DeepEqual(got, s.want) {
				t.Errorf("after %v %s sees %v, want %v", s.set, p.id, got, s.want)
			}
		}
	}

	// One without any permission sets its own data too.
	setData(boris, map[string]any{"camera": true})
	if got := anna.next("user", userChange(boris.id)).Data; got["camera"] != true {
		t.Errorf("boris's data: %v", got)
	}

	newcomer := ts.joined("tamsell/r", "Вера")
	if got := newcomer.next("user", withID(anna.id)).Data; !reflect.DeepEqual(got, steps[len(steps)-1].want) {
		t.Errorf("a newcomer sees anna's data as %v", got)
	}
}

// What "setdata" refuses, each with an error to the sender and nothing to the others.
func TestSetDataRefusals(t *testing.T) {
	ts := startServer(t, nil)
	boris := ts.joined("tamsell/r", "Борис")
	anna := ts.joined("tamsell/r", "Анна")
	boris.next("user", withID(anna.id))
	name := "Борис"
	cases := []struct {
		name string
		m    *message
		want string
	}{
		{"someone else's data", &message{Kind: "setdata", Source: anna.id, Dest: boris.id, Value: map[string]any{"camera": true}}, textSetDataOthers},
		{"no destination", &message{Kind: "setdata", Source: anna.id, Value: map[string]any{"camera": true}}, textSetDataOthers},
		{"a text", &message{Kind: "setdata", Source: anna.id, Dest: anna.id, Value: "camera"}, textSetDataValue},
		{"a list", &message{Kind: "setdata", Source: anna.id, Dest: anna.id, Value: []any{true}}, textSetDataValue},
		{"no value", &message{Kind: "setdata", Source: anna.id, Dest: anna.id}, textSetDataValue},
		{"another's source", &message{Kind: "setdata", Source: boris.id, Dest: anna.id, Value: map[string]any{}}, textSpoofed},
		{"no source", &message{Kind: "setdata", Dest: anna.id, Value: map[string]any{}}, textSpoofed},
		{"another's username", &message{Kind: "setdata", Source: anna.id, Username: &name, Dest: anna.id, Value: map[string]any{}}, textSpoofed},
	}
	for _, c := range cases {
		c.m.Type = "useraction"
		anna.send(c.m)
		if got := errorText(t, anna); got != c.want {
			t.Errorf("%s: error %q, want %q", c.name, got, c.want)
		}
		nothingCame(t, anna, boris, "user")
	}

	// Before a join there is no one to set data on.
	lone := ts.dial(randomID())
	lone.next("handshake", anyMessage)
	setData(lone, map[string]any{"camera": true})
	if got := errorText(t, lone); got != textNotJoined {
		t.Errorf("before a join: %q", got)
	}
}

// User messages need the "message" permission; the server stamps them with the sender's
// id, name and op privilege, and delivers them to one member or the whole group.
func TestUserMessages(t *testing.T) {
	ts := startServer(t, nil)
	op := ts.joinedWith("tamsell/r", "Ольга", []string{"op", "present", "message"}, nil)
	anna := ts.joinedWith("tamsell/r", "Анна", []string{"present", "message"}, nil)
	boris := ts.joinedWith("tamsell/r", "Борис", []string{"present"}, nil)
	everyone := []*testPeer{op, anna, boris}
	userMessage := func(from *testPeer, dest string, noecho bool) {
		from.send(&message{Type: "usermessage", Kind: "mood", Source: from.id, Dest: dest, NoEcho: noecho,
			Value: map[string]any{"text": "привет"}})
	}
	isMood := func(m *message) bool { return m.Kind == "mood" }

	cases := []struct {
		name       string
		from       *testPeer
		dest       string
		noecho     bool
		reach      []*testPeer
		privileged bool
	}{
		{"to one member", anna, boris.id, false, []*testPeer{boris}, false},
		{"to oneself", anna, anna.id, false, []*testPeer{anna}, false},
		{"to the group", anna, "", false, everyone, false},
		{"to the group without echo", anna, "", true, []*testPeer{op, boris}, false},
		{"from an operator", op, anna.id, false, []*testPeer{anna}, true},
	}
	for _, c := range cases {
		userMessage(c.from, c.dest, c.noecho)
		for _, p := range everyone {
			reached := false
			for _, r := range c.reach {
				reached = reached || r == p
			}
			if !reached {
				nothingCame(t, c.from, p, "usermessage")
				continue
			}
			m := p.next("usermessage", isMood)
			value, _ := m.Value.(map[string]any)
			if m.Source != c.from.id || m.Username == nil || m.Privileged != c.privileged || m.Dest != c.dest ||
				value["text"] != "привет" {
				t.Errorf("%s: %s got %+v", c.name, p.id, m)
			}
			if want := map[*testPeer]string{op: "Ольга", anna: "Анна"}[c.from]; m.Username != nil && *m.Username != want {
				t.Errorf("%s: username %q, want %q", c.name, *m.Username, want)
			}
		}
	}

	refusals := []struct {
		name string
		m    *message
		want string
	}{
		{"without the message permission", &message{Kind: "mood", Source: boris.id, Dest: anna.id}, textNotAuthorised},
		{"to no member, still without it", &message{Kind: "mood", Source: boris.id, Dest: "nobody"}, textNotAuthorised},
		{"under another's id", &message{Kind: "kicked", Source: anna.id, Dest: op.id}, textSpoofed},
	}
	for _, r := range refusals {
		r.m.Type = "usermessage"
		boris.send(r.m)
		if got := errorText(t, boris); got != r.want {
			t.Errorf("%s: error %q, want %q", r.name, got, r.want)
		}
		for _, p := range []*testPeer{op, anna} {
			nothingCame(t, boris, p, "usermessage")
		}
	}
	anna.send(&message{Type: "usermessage", Kind: "mood", Source: anna.id, Dest: "nobody"})
	if got := errorText(t, anna); got != textNoSuchUser {
		t.Errorf("to no member: %q", got)
	}
}

// Moderation acts only for an operator; everyone else gets "not authorised" and nothing
// changes.
func TestModerationActions(t *testing.T) {
	ts := startServer(t, nil)
	op := ts.joinedWith("tamsell/r", "Ольга", []string{"op", "present", "message"}, nil)
	anna := ts.joined("tamsell/r", "Анна")
	boris := ts.joined("tamsell/r", "Борис")
	if a := anna.publish("up1"); a.Type != "answer" {
		t.Fatalf("publish: %+v", a)
	}
	drain(anna)

	for _, kind := range []string{"op", "unop", "present", "unpresent", "kick"} {
		boris.send(&message{Type: "useraction", Kind: kind, Source: boris.id, Dest: anna.id, Value: "хватит"})
		if got := errorText(t, boris); got != textNotAuthorised {
			t.Errorf("%s by a member: %q", kind, got)
		}
		nothingCame(t, boris, anna, "user|joined|usermessage|abort")
	}
	boris.send(&message{Type: "useraction", Kind: "raise", Source: boris.id, Dest: boris.id})
	if got := errorText(t, boris); got != `unknown user action "raise"` {
		t.Errorf("an unknown action: %q", got)
	}
	op.send(&message{Type: "useraction", Kind: "kick", Source: op.id, Dest: "nobody"})
	if got := errorText(t, op); got != textNoSuchUser {
		t.Errorf("kick of no member: %q", got)
	}

	grants := []struct {
		kind string
		want []string
	}{
		{"op", []string{"present", "op"}},
		{"unop", []string{"present"}},
		{"unpresent", []string{}},
		{"present", []string{"present"}},
	}
	for _, g := range grants {
		op.send(&message{Type: "useraction", Kind: g.kind, Source: op.id, Dest: anna.id})
		if j := anna.next("joined", anyMessage); j.Kind != "change" || !samePermissions(j.Permissions, g.want) {
			t.Errorf("%s: anna's joined %+v, want %v", g.kind, j, g.want)
		}
		if u := boris.next("user", userChange(anna.id)); !samePermissions(u.Permissions, g.want) {
			t.Errorf("%s: boris sees %v, want %v", g.kind, u.Permissions, g.want)
		}
		if g.kind == "unpresent" {
			anna.next("abort", withID("up1"))
			if ts.upStream(anna, "up1") != nil {
				t.Error("the up stream outlives the present permission")
			}
		}
	}

	op.send(&message{Type: "useraction", Kind: "kick", Source: op.id, Dest: anna.id, Value: "хватит"})
	kicked := anna.next("usermessage", anyMessage)
	if text, _ := kicked.Value.(string); kicked.Kind != "kicked" || kicked.Source != op.id || !kicked.Privileged || text != "хватит" {
		t.Errorf("the kick: %+v", kicked)
	}
	if j := anna.next("joined", anyMessage); j.Kind != "leave" {
		t.Errorf("after the kick: %+v", j)
	}
	boris.next("user", func(m *message) bool { return m.ID == anna.id && m.Kind == "delete" })
}

// The JSON of an empty list and of no list is the same to a client.
func samePermissions(a, b []string) bool {
	return len(a) == 0 && len(b) == 0 || reflect.DeepEqual(a, b)
}
