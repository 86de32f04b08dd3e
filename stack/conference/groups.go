package main

// Group descriptions on disk, in the format of Galène's group files so that the stack's
// configuration reads the same for either server: <groups>/<name>.json, where a parent with
// "auto-subgroups" admits every subgroup under it with the parent's keys.

import (
	"crypto/ecdsa"
	"encoding/json"
	"errors"
	"fmt"
	"os"
	"path/filepath"
	"strings"
)

type groupFile struct {
	AutoSubgroups bool              `json:"auto-subgroups"`
	AuthServer    string            `json:"authServer"`
	AuthKeys      []json.RawMessage `json:"authKeys"`
}

type groupDescription struct {
	authServer string
	keys       []*ecdsa.PublicKey
}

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

// loadGroup reads the description of a group, falling back to the nearest parent that
// allows automatic subgroups. Read at every join, so a changed file takes effect at once.
func loadGroup(dir, name string) (*groupDescription, error) {
	if !validGroupName(name) {
		return nil, errNoSuchGroup
	}
	candidate := name
	for {
		f, err := readGroupFile(filepath.Join(dir, filepath.FromSlash(candidate)+".json"))
		if err == nil && (candidate == name || f.AutoSubgroups) {
			return describe(f)
		}
		if err != nil && !errors.Is(err, os.ErrNotExist) {
			return nil, err
		}
		i := strings.LastIndex(candidate, "/")
		if i < 0 {
			return nil, errNoSuchGroup
		}
		candidate = candidate[:i]
	}
}

func readGroupFile(path string) (*groupFile, error) {
	data, err := os.ReadFile(path)
	if err != nil {
		return nil, err
	}
	var f groupFile
	if err := json.Unmarshal(data, &f); err != nil {
		return nil, fmt.Errorf("%s: %w", path, err)
	}
	return &f, nil
}

func describe(f *groupFile) (*groupDescription, error) {
	d := &groupDescription{authServer: f.AuthServer}
	for _, raw := range f.AuthKeys {
		k, err := parseJWK(raw)
		if err != nil {
			return nil, err
		}
		d.keys = append(d.keys, k)
	}
	return d, nil
}
