package main

// Chat messages, as Galène's protocol document describes them: a member with the "message"
// permission sends a text to the group (no dest) or to one member (dest); the server stamps
// it with the sender's id and name, its op privilege and the time it was received (ISO 8601),
// so no member can pass for another or back-date a message. The kinds are a plain message
// (none), "me" (a first-person action) and "caption", which also needs the "caption"
// permission. The stand-in keeps no chat history: the program shows only what is said while
// one is in the call.

import (
	"fmt"
	"time"
)

const permissionCaption = "caption"

// A chat text longer than this is no message a person typed; the socket's read limit (1 MiB)
// would let through far more.
const maxChatLength = 16 << 10

const (
	textChatValue  = "a chat message needs a text value"
	textChatLength = "the chat message is too long"
)

func (c *client) gotChat(m *message, now time.Time) {
	members, op, ok := c.sender(m)
	if !ok {
		return
	}
	if !c.hasPermission(permissionMessage) {
		c.sendError(textNotAuthorised)
		return
	}
	switch m.Kind {
	case "", "me":
	case "caption":
		if !c.hasPermission(permissionCaption) {
			c.sendError(textNotAuthorised)
			return
		}
	default:
		c.sendError(fmt.Sprintf("unknown chat kind %q", m.Kind))
		return
	}
	text, isText := m.Value.(string)
	if !isText {
		c.sendError(textChatValue)
		return
	}
	if len(text) > maxChatLength {
		c.sendError(textChatLength)
		return
	}
	c.srv.mu.Lock()
	name := c.username
	c.srv.mu.Unlock()
	out := &message{Type: "chat", Kind: m.Kind, Source: c.id, Username: strPtr(name), Dest: m.Dest,
		Privileged: op, Time: now.UTC().Format(time.RFC3339Nano), Value: text}
	c.deliver(members, out, m.NoEcho)
}
