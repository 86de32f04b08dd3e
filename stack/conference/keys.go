package main

// The members a configuration file may hold, as the real server's manual documents them.

import (
	"bytes"
	"encoding/json"
	"fmt"
	"log"
	"sort"
)

type keySet struct {
	known map[string]bool
	// Members earlier versions documented, with what replaced them. The real server may
	// ignore them now, so a file that relies on one does not do there what it says: logged,
	// not refused, since an old file should still start.
	retired map[string]string
}

// warn receives the warnings about retired members; tests replace it.
var warn = log.Printf

// check refuses a JSON object with a member that is neither known nor retired, and warns
// about each retired one.
func (k keySet) check(path string, data []byte) error {
	var members map[string]json.RawMessage
	if err := json.NewDecoder(bytes.NewReader(data)).Decode(&members); err != nil {
		return fmt.Errorf("%s: %w", path, err)
	}
	var unknown, retired []string
	for m := range members {
		switch {
		case k.known[m]:
		case k.retired[m] != "":
			retired = append(retired, m)
		default:
			unknown = append(unknown, m)
		}
	}
	sort.Strings(retired)
	for _, m := range retired {
		warn("%s: %q is no longer documented (replaced by %s); it is ignored", path, m, k.retired[m])
	}
	if len(unknown) > 0 {
		sort.Strings(unknown)
		return fmt.Errorf("%s: unknown keys %q", path, unknown)
	}
	return nil
}
