package main

// User actions and user messages, as Galène's protocol document and manual describe them:
// a member sets its own user data ("setdata": only the entries named change, and every
// member hears a user "change"); a member with the "message" permission sends user messages
// to one member or to the group, stamped by the server with who sent them; the moderation
// actions (op, unop, present, unpresent, kick) need the "op" permission. Whatever is refused
// is answered with the protocol's unsolicited error, a user message of kind "error".

import (
	"fmt"
	"log"
)

const (
	permissionOp      = "op"
	permissionPresent = "present"
	permissionMessage = "message"
)

// The texts of the errors a refused message gets.
const (
	textNotJoined     = "you are not joined to a group"
	textNotAuthorised = "not authorised"
	textSpoofed       = "spoofed source or username"
	textNoSuchUser    = "no such user in this group"
	textSetDataOthers = "a user may only set its own data"
	textSetDataValue  = "setdata needs an object"
)

// sendError tells c that one of its messages was refused; the connection stays open.
func (c *client) sendError(text string) {
	c.send(&message{Type: "usermessage", Kind: "error", Value: text})
}

// sender checks that c is a member and that the message names c as its source (and its
// username, if it names one): the fields every other member trusts. It returns c's group
// members (c included) and whether c holds the op permission, or false after answering the
// error itself.
func (c *client) sender(m *message) (members []*client, op bool, ok bool) {
	s := c.srv
	s.mu.Lock()
	defer s.mu.Unlock()
	if c.group == nil {
		c.sendError(textNotJoined)
		return nil, false, false
	}
	if m.Source != c.id || (m.Username != nil && *m.Username != c.username) {
		c.sendError(textSpoofed)
		return nil, false, false
	}
	return append([]*client(nil), c.group.clients...), contains(c.permissions, permissionOp), true
}

func (c *client) hasPermission(p string) bool {
	c.srv.mu.Lock()
	defer c.srv.mu.Unlock()
	return contains(c.permissions, p)
}

// memberByID finds the member of the group with that id.
func memberByID(members []*client, id string) *client {
	for _, o := range members {
		if o.id == id {
			return o
		}
	}
	return nil
}

// gotUserMessage forwards a user message without reading its value: to the member named by
// dest, or to the whole group (the sender too, unless it asked for no echo).
func (c *client) gotUserMessage(m *message) {
	members, op, ok := c.sender(m)
	if !ok {
		return
	}
	if !c.hasPermission(permissionMessage) {
		c.sendError(textNotAuthorised)
		return
	}
	out := &message{Type: "usermessage", Kind: m.Kind, Source: c.id, Username: strPtr(c.username),
		Dest: m.Dest, Privileged: op, Value: m.Value}
	c.deliver(members, out, m.NoEcho)
}

// gotUserAction acts on the member named by dest.
func (c *client) gotUserAction(m *message) {
	members, op, ok := c.sender(m)
	if !ok {
		return
	}
	target := memberByID(members, m.Dest)
	switch m.Kind {
	case "setdata":
		if m.Dest != c.id {
			c.sendError(textSetDataOthers)
			return
		}
		entries, isObject := m.Value.(map[string]any)
		if !isObject {
			c.sendError(textSetDataValue)
			return
		}
		c.srv.setData(c, entries)
	case "op", "unop", "present", "unpresent", "kick":
		if !op {
			c.sendError(textNotAuthorised)
			return
		}
		if target == nil {
			c.sendError(textNoSuchUser)
			return
		}
		if m.Kind == "kick" {
			c.srv.kick(target, c, m.Value)
			return
		}
		c.srv.changePermission(target, m.Kind)
	default:
		c.sendError(fmt.Sprintf("unknown user action %q", m.Kind))
	}
}

// setData merges entries into c's user data (an entry set to null is removed) and tells
// every member, c included, with a user "change" carrying the whole new data.
func (s *server) setData(c *client, entries map[string]any) {
	s.mu.Lock()
	if c.group == nil {
		s.mu.Unlock()
		return
	}
	if c.data == nil {
		c.data = map[string]any{}
	}
	for k, v := range entries {
		if v == nil {
			delete(c.data, k)
		} else {
			c.data[k] = v
		}
	}
	change := userMessageLocked("change", c)
	members := append([]*client(nil), c.group.clients...)
	s.mu.Unlock()
	for _, o := range members {
		o.send(change)
	}
}

// changePermission grants or takes back "op" or "present"; the member hears its new
// permissions in a joined "change", the group in a user "change". Taking "present" also
// ends what the member publishes.
func (s *server) changePermission(c *client, kind string) {
	s.mu.Lock()
	if c.group == nil {
		s.mu.Unlock()
		return
	}
	perm, grant := permissionOp, true
	switch kind {
	case "unop":
		grant = false
	case "present":
		perm = permissionPresent
	case "unpresent":
		perm, grant = permissionPresent, false
	}
	var perms []string
	for _, p := range c.permissions {
		if p != perm {
			perms = append(perms, p)
		}
	}
	if grant {
		perms = append(perms, perm)
	}
	if perms == nil {
		perms = []string{}
	}
	c.permissions = perms
	var ups []*upStream
	if !grant && perm == permissionPresent {
		for _, u := range c.up {
			ups = append(ups, u)
		}
	}
	change := userMessageLocked("change", c)
	joined := &message{Type: "joined", Kind: "change", Group: c.group.name, Username: strPtr(c.username),
		Permissions: perms, Status: map[string]any{}, RTCConfiguration: s.rtcConfigurationLocked()}
	members := append([]*client(nil), c.group.clients...)
	s.mu.Unlock()
	log.Printf("%s: %s", c.id, kind)
	for _, u := range ups {
		// The offerer is asked to close what it may no longer publish.
		c.send(&message{Type: "abort", ID: u.id})
		s.closeUp(u)
	}
	c.send(joined)
	for _, o := range members {
		o.send(change)
	}
}

// kick takes c out of its group on behalf of the operator by, with the reason given.
func (s *server) kick(c, by *client, reason any) {
	s.mu.Lock()
	group := ""
	if c.group != nil {
		group = c.group.name
	}
	byName := by.username
	s.mu.Unlock()
	c.send(&message{Type: "usermessage", Kind: "kicked", Source: by.id, Username: strPtr(byName),
		Privileged: true, Value: reason})
	s.leave(c)
	c.send(&message{Type: "joined", Kind: "leave", Group: group, Permissions: []string{}})
}

// copyData copies user data for one message: messages are encoded on other goroutines
// while the member may change its data again.
func copyData(d map[string]any) map[string]any {
	if len(d) == 0 {
		return nil
	}
	out := make(map[string]any, len(d))
	for k, v := range d {
		out[k] = v
	}
	return out
}

// deliver sends out to its dest, or to the whole group (c too unless noEcho); an unknown dest
// is answered with an error to c.
func (c *client) deliver(members []*client, out *message, noEcho bool) {
	if out.Dest != "" {
		to := memberByID(members, out.Dest)
		if to == nil {
			c.sendError(textNoSuchUser)
			return
		}
		to.send(out)
		return
	}
	for _, o := range members {
		if o != c || !noEcho {
			o.send(out)
		}
	}
}
