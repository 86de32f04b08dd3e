package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/rand"
	"crypto/sha256"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"os"
	"path/filepath"
	"strings"
	"testing"
	"time"
)

const aud = "https://tamsell.test/group/tamsell/room1/"

func sign(t *testing.T, key *ecdsa.PrivateKey, header, claims map[string]any) string {
	t.Helper()
	enc := func(v any) string {
		b, err := json.Marshal(v)
		if err != nil {
			t.Fatal(err)
		}
		return base64.RawURLEncoding.EncodeToString(b)
	}
	input := enc(header) + "." + enc(claims)
	digest := sha256.Sum256([]byte(input))
	r, s, err := ecdsa.Sign(rand.Reader, key, digest[:])
	if err != nil {
		t.Fatal(err)
	}
	sig := make([]byte, 64)
	r.FillBytes(sig[:32])
	s.FillBytes(sig[32:])
	return input + "." + base64.RawURLEncoding.EncodeToString(sig)
}

func jwkOf(pub *ecdsa.PublicKey) json.RawMessage {
	b64 := func(b []byte) string { return base64.RawURLEncoding.EncodeToString(b) }
	x, y := make([]byte, 32), make([]byte, 32)
	pub.X.FillBytes(x)
	pub.Y.FillBytes(y)
	return json.RawMessage(fmt.Sprintf(`{"kty":"EC","crv":"P-256","alg":"ES256","x":%q,"y":%q}`, b64(x), b64(y)))
}

func withKid(kid string) map[string]any {
	return map[string]any{"alg": "ES256", "typ": "JWT", "kid": kid}
}

func TestVerifyToken(t *testing.T) {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	other, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	stranger, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	pub, err := parseJWK(jwkOf(&key.PublicKey))
	if err != nil {
		t.Fatal(err)
	}
	now := time.Unix(1_800_000_000, 0)
	es256 := map[string]any{"alg": "ES256", "typ": "JWT"}
	claims := func(change func(map[string]any)) map[string]any {
		c := map[string]any{"sub": "Анна", "aud": aud, "permissions": []string{"present"},
			"iat": now.Unix(), "exp": now.Unix() + 30}
		if change != nil {
			change(c)
		}
		return c
	}
	cases := []struct {
		name  string
		token string
		ok    bool
	}{
		{"valid", sign(t, key, es256, claims(nil)), true},
		{"audience in a list", sign(t, key, es256, claims(func(c map[string]any) { c["aud"] = []string{"x", aud} })), true},
		{"expired", sign(t, key, es256, claims(func(c map[string]any) { c["exp"] = now.Unix() - 10 })), false},
		{"no expiry", sign(t, key, es256, claims(func(c map[string]any) { delete(c, "exp") })), false},
		{"not yet valid", sign(t, key, es256, claims(func(c map[string]any) { c["nbf"] = now.Unix() + 60 })), false},
		{"issued in the future", sign(t, key, es256, claims(func(c map[string]any) { c["iat"] = now.Unix() + 60 })), false},
		{"other group", sign(t, key, es256, claims(func(c map[string]any) { c["aud"] = aud + "x/" })), false},
		{"unknown key", sign(t, stranger, es256, claims(nil)), false},
		{"other algorithm", sign(t, key, map[string]any{"alg": "HS256"}, claims(nil)), false},
		{"unsigned", "eyJhbGciOiJub25lIn0.eyJzdWIiOiJ4In0.", false},
		{"not a token", "abc", false},
		// A key id picks the keys to try.
		{"its key's id", sign(t, key, withKid("k1"), claims(nil)), true},
		{"another key's id", sign(t, key, withKid("k2"), claims(nil)), false},
		{"an unknown key id", sign(t, key, withKid("k3"), claims(nil)), false},
	}
	otherPub, err := parseJWK(jwkOf(&other.PublicKey))
	if err != nil {
		t.Fatal(err)
	}
	pub.kid, otherPub.kid = "k1", "k2"
	for _, c := range cases {
		got, err := verifyToken(c.token, []authKey{otherPub, pub}, aud, now)
		if (err == nil) != c.ok {
			t.Errorf("%s: err = %v, want ok = %v", c.name, err, c.ok)
		}
		if c.ok && (got.Sub != "Анна" || len(got.Permissions) != 1) {
			t.Errorf("%s: claims %+v", c.name, got)
		}
	}
	// A payload changed after signing fails.
	valid := sign(t, key, es256, claims(nil))
	forged := sign(t, key, es256, claims(func(c map[string]any) { c["sub"] = "Борис" }))
	mixed := valid[:len(valid)-86] + forged[len(forged)-86:]
	if _, err := verifyToken(mixed, []authKey{pub}, aud, now); err == nil {
		t.Error("a signature of other claims was accepted")
	}
}

func TestGroupNames(t *testing.T) {
	for name, want := range map[string]bool{
		"tamsell/room1": true, "tamsell": true, "": false, "/tamsell": false, "tamsell/": false,
		".hidden": false, "tamsell/../etc": false, "tamsell/./x": false, "a//b": false, "a\\b": false,
	} {
		if got := validGroupName(name); got != want {
			t.Errorf("validGroupName(%q) = %v", name, got)
		}
	}
}

func TestLoadGroupAutoSubgroups(t *testing.T) {
	dir := t.TempDir()
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	write := func(name, body string) {
		p := filepath.Join(dir, name)
		_ = os.MkdirAll(filepath.Dir(p), 0o755)
		if err := os.WriteFile(p, []byte(body), 0o644); err != nil {
			t.Fatal(err)
		}
	}
	write("tamsell.json", fmt.Sprintf(`{"auto-subgroups": true, "authKeys": [%s]}`, jwkOf(&key.PublicKey)))
	write("closed.json", `{"authKeys": []}`)
	// Automatic subgroups go one level deep.
	cases := map[string]bool{
		"tamsell": true, "tamsell/room1": true, "tamsell/a/b": false,
		"closed": true, "closed/room": false, "other/room": false, "../tamsell": false,
	}
	for name, ok := range cases {
		d, err := loadGroup(dir, name, time.Now())
		if (err == nil) != ok {
			t.Errorf("loadGroup(%q): %v", name, err)
		}
		if ok && name != "closed" && len(d.keys) != 1 {
			t.Errorf("loadGroup(%q): %d keys", name, len(d.keys))
		}
	}
}

// Group files are read as strictly as the real server reads them.
func TestGroupFiles(t *testing.T) {
	key, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	jwk := string(jwkOf(&key.PublicKey))
	noAlg := strings.Replace(jwk, `"alg":"ES256",`, "", 1)
	cases := []struct {
		name, body string
		codecs     []string // nil: refused
	}{
		{"the stack's file", `{"auto-subgroups": true, "authServer": "https://x/auth", "authKeys": [` + jwk + `]}`,
			[]string{"vp8", "opus"}},
		{"documented keys the stand-in ignores", `{"public": false, "description": "d", "max-clients": 10}`,
			[]string{"vp8", "opus"}},
		{"codecs named", `{"codecs": ["VP9", "opus"]}`, []string{"vp9", "opus"}},
		{"an unknown key", `{"auto-subgroups": true, "allow-everything": true}`, nil},
		{"a key without alg", `{"authKeys": [` + noAlg + `]}`, nil},
		{"an unknown codec", `{"codecs": ["vp8", "theora"]}`, nil},
		{"not an object", `[]`, nil},
	}
	for _, c := range cases {
		dir := t.TempDir()
		if err := os.WriteFile(filepath.Join(dir, "g.json"), []byte(c.body), 0o644); err != nil {
			t.Fatal(err)
		}
		d, err := loadGroup(dir, "g", time.Now())
		if c.codecs == nil {
			if err == nil {
				t.Errorf("%s: accepted", c.name)
			}
			continue
		}
		if err != nil {
			t.Errorf("%s: %v", c.name, err)
		} else if strings.Join(d.codecs, ",") != strings.Join(c.codecs, ",") {
			t.Errorf("%s: codecs %v, want %v", c.name, d.codecs, c.codecs)
		}
	}
}
