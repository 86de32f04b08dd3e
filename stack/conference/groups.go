package main

// Group descriptions on disk, in the format of Galène's group files, read as strictly as
// that server reads them so that a file the stack writes loads there unchanged:
// <groups>/<name>.json; unknown keys are an error; a group with "auto-subgroups" admits its
// direct subgroups (one level) with its own keys; every key of "authKeys" names its "alg".

import (
	"bytes"
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"path/filepath"
	"sort"
	"strings"
)

// The keys a group file may hold. This server acts on auto-subgroups, authServer, authKeys,
// codecs and redirect; the others are accepted (the same file serves the real server) and ignored.
var groupFileKeys = map[string]bool{
	"auto-subgroups": true, "authServer": true, "authKeys": true, "codecs": true,
	"authPortal": true, "public": true, "displayName": true, "description": true,
	"contact": true, "comment": true, "redirect": true, "max-clients": true,
	"max-history-age": true, "allow-recording": true, "unrestricted-tokens": true,
	"autolock": true, "autokick": true, "users": true, "wildcard-user": true,
	"fallback-users": true,
}

type groupFile struct {
	AutoSubgroups bool              `json:"auto-subgroups"`
	AuthServer    string            `json:"authServer"`
	AuthKeys      []json.RawMessage `json:"authKeys"`
	Codecs        []string          `json:"codecs"`
	Redirect      string            `json:"redirect"`
}

type groupDescription struct {
	authServer string
	keys       []authKey
	codecs     []string // lower-case names, in the file's order
	redirect   string   // where joins are sent instead, if set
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
func loadGroup(dir, name string) (*groupDescription, error) {
	if !validGroupName(name) {
		return nil, errNoSuchGroup
	}
	f, err := readGroupFile(dir, name)
	if err == nil {
		return describe(f)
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
	return describe(parent)
}

func readGroupFile(dir, name string) (*groupFile, error) {
	path := filepath.Join(dir, filepath.FromSlash(name)+".json")
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	if err := onlyKeys(data, groupFileKeys); err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	var f groupFile
	if err := json.Unmarshal(data, &f); err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	return &f, nil
}

// onlyKeys refuses a JSON object with a member outside known.
func onlyKeys(data []byte, known map[string]bool) error {
	var members map[string]json.RawMessage
	d := json.NewDecoder(bytes.NewReader(data))
	if err := d.Decode(&members); err != nil {
		return err
	}
	var unknown []string
	for k := range members {
		if !known[k] {
			unknown = append(unknown, k)
		}
	}
	if len(unknown) > 0 {
		sort.Strings(unknown)
		return fmt.Errorf("unknown keys %q", unknown)
	}
	return nil
}

func describe(f *groupFile) (*groupDescription, error) {
	d := &groupDescription{authServer: f.AuthServer, codecs: defaultCodecs, redirect: f.Redirect}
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
