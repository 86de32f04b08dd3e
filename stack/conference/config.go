package main

// The data folder's config.json, as the real server's manual documents it. This server acts
// on proxyURL (the public address behind a reverse proxy, from which group URLs and token
// audiences are made) and allowOrigin (the origins whose pages may open the WebSocket); the
// other documented members are accepted and ignored, retired ones logged, any other member is
// an error (see keySet).

import (
	"encoding/json"
	"errors"
	"fmt"
	"log"
	"net/url"
	"os"
	"path/filepath"
	"strings"
)

var configFileKeys = keySet{
	known: map[string]bool{
		"proxyURL": true, "allowOrigin": true, "allowAdminOrigin": true, "canonicalHost": true,
		"writableGroups": true, "users": true,
	},
	retired: map[string]string{
		"admin":        `"users" with the "admin" permission`,
		"publicServer": `"allowOrigin"`,
	},
}

type configFile struct {
	ProxyURL    string   `json:"proxyURL"`
	AllowOrigin []string `json:"allowOrigin"`
}

// readDataConfig reads <dir>/config.json into c; a missing file leaves c as it is.
func readDataConfig(dir string, c *config) error {
	path := filepath.Join(dir, "config.json")
	data, err := os.ReadFile(path)
	if errors.Is(err, os.ErrNotExist) {
		return nil
	}
	if err != nil {
		return err
	}
	if err := configFileKeys.check(path, data); err != nil {
		return err
	}
	var f configFile
	if err := json.Unmarshal(data, &f); err != nil {
		return fmt.Errorf("%s: %w", path, err)
	}
	if f.ProxyURL != "" {
		u, err := url.Parse(f.ProxyURL)
		if err != nil || (u.Scheme != "https" && u.Scheme != "http") || u.Host == "" {
			return fmt.Errorf("%s: proxyURL %q is not an http(s) URL", path, f.ProxyURL)
		}
		c.origin = strings.TrimRight(f.ProxyURL, "/")
	}
	for _, o := range f.AllowOrigin {
		if u, err := url.Parse(o); err != nil || (u.Scheme != "https" && u.Scheme != "http") {
			// Documented as HTTP origins: whether the real server admits another scheme is
			// not known, so a deployment should not rely on it.
			log.Printf("%s: allowOrigin %q is not an http(s) origin; the real server may refuse it", path, o)
		}
		c.allowedOrigins[o] = true
	}
	return nil
}
