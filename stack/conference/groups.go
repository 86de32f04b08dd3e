package main

// Group descriptions on disk, in the format of Galène's group files as its manual documents
// them: <groups>/<name>.json; a group with "auto-subgroups" admits its direct subgroups (one
// level) with its own keys; every key of "authKeys" names its "alg". A key the manual no
// longer documents is logged (a file that relies on it would behave differently there); a key
// it never documented refuses the group, so that a typo in a file the stack writes shows here
// rather than as a silently ignored setting on the real server.

import (
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"path/filepath"
	"strings"
	"time"
)

// The keys a group file may hold. This server acts on auto-subgroups, authServer, authPortal,
// authKeys, codecs, redirect, not-before, expires, displayName and description; the others
// are accepted (the same file serves the real server) and ignored.
var groupFileKeys = keySet{
	known: map[string]bool{
		"auto-subgroups": true, "authServer": true, "authKeys": true, "codecs": true,
		"authPortal": true, "public": true, "displayName": true, "description": true,
		"contact": true, "comment": true, "redirect": true, "max-clients": true,
		"max-history-age": true, "allow-recording": true, "unrestricted-tokens": true,
		"autolock": true, "autokick": true, "users": true, "allow-anonymous": true,
		"not-before": true, "expires": true,
	},
	// Earlier versions' ways of naming users, replaced by "users" (a user named "" is
	// anyone who gives a matching password).
	retired: map[string]string{
		"fallback-users": `a user named "" in "users"`,
		"wildcard-user":  `a user named "" in "users"`,
		"op":             `"users"`, "presenter": `"users"`, "other": `"users"`,
	},
}

type groupFile struct {
	AutoSubgroups bool              `json:"auto-subgroups"`
	AuthServer    string            `json:"authServer"`
	AuthPortal    string            `json:"authPortal"`
	AuthKeys      []json.RawMessage `json:"authKeys"`
	Codecs        []string          `json:"codecs"`
	Redirect      string            `json:"redirect"`
	DisplayName   string            `json:"displayName"`
	Description   string            `json:"description"`
	NotBefore     *time.Time        `json:"not-before"`
	Expires       *time.Time        `json:"expires"`
}

type groupDescription struct {
	authServer  string
	authPortal  string
	displayName string
	description string
	keys        []authKey
	codecs      []string // lower-case names, in the file's order
	redirect    string   // where joins are sent instead, if set
}

// The codecs a group gets when its file names none.
var defaultCodecs = []string{"vp8", "opus"}

var errNoSuchGroup = errors.New("group does not exist")

func validGroupName(name string) bool {
	if name == "" || len(name) > 256 || strings.HasPrefix(name, "/") || strings.HasSuffix(name, "/") ||
		strings.HasPrefix(name, ".") || strings.ContainsAny(name, "\\\x00") {
		return false
	}
	for _, part := range strings.Split(name, "/") {
		if part == "" || part == "." || part == ".." {
			return false
		}
	}
	return true
}

// loadGroup reads the description of a group: its own file, else its direct parent's when
// that allows automatic subgroups. Read at every join, so a changed file takes effect at once.
// A group outside its "not-before" … "expires" window does not exist.
func loadGroup(dir, name string, now time.Time) (*groupDescription, error) {
	if !validGroupName(name) {
		return nil, errNoSuchGroup
	}
	f, err := readGroupFile(dir, name)
	if err == nil {
		return describe(f, now)
	}
	if !errors.Is(err, os.ErrNotExist) {
		return nil, err
	}
	i := strings.LastIndex(name, "/")
	if i < 0 {
		return nil, errNoSuchGroup
	}
	parent, err := readGroupFile(dir, name[:i])
	if errors.Is(err, os.ErrNotExist) || (err == nil && !parent.AutoSubgroups) {
		return nil, errNoSuchGroup
	}
	if err != nil {
		return nil, err
	}
	return describe(parent, now)
}

func readGroupFile(dir, name string) (*groupFile, error) {
	path := filepath.Join(dir, filepath.FromSlash(name)+".json")
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	if err := groupFileKeys.check(path, data); err != nil {
		return nil, err
	}
	var f groupFile
	if err := json.Unmarshal(data, &f); err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	return &f, nil
}

func describe(f *groupFile, now time.Time) (*groupDescription, error) {
	if (f.NotBefore != nil && now.Before(*f.NotBefore)) || (f.Expires != nil && !now.Before(*f.Expires)) {
		return nil, errNoSuchGroup
	}
	d := &groupDescription{authServer: f.AuthServer, authPortal: f.AuthPortal, codecs: defaultCodecs,
		redirect: f.Redirect, displayName: f.DisplayName, description: f.Description}
	for _, raw := range f.AuthKeys {
		k, err := parseJWK(raw)
		if err != nil {
			return nil, err
		}
		d.keys = append(d.keys, k)
	}
	if f.Codecs != nil {
		d.codecs = nil
		for _, c := range f.Codecs {
			name := strings.ToLower(c)
			if _, ok := codecTable[name]; !ok {
				return nil, fmt.Errorf("unknown codec %q", c)
			}
			d.codecs = append(d.codecs, name)
		}
	}
	return d, nil
}
