package main

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/hmac"
	"crypto/rand"
	"crypto/sha256"
	"encoding/base64"
	"encoding/json"
	"fmt"
	"testing"
	"time"
)

func signHS256(t *testing.T, secret []byte, header, claims map[string]any) string {
	t.Helper()
	enc := func(v any) string {
		b, err := json.Marshal(v)
		if err != nil {
			t.Fatal(err)
		}
		return base64.RawURLEncoding.EncodeToString(b)
	}
	input := enc(header) + "." + enc(claims)
	mac := hmac.New(sha256.New, secret)
	mac.Write([]byte(input))
	return input + "." + base64.RawURLEncoding.EncodeToString(mac.Sum(nil))
}

func octJWK(secret []byte) json.RawMessage {
	return json.RawMessage(fmt.Sprintf(`{"kty":"oct","alg":"HS256","k":%q}`,
		base64.RawURLEncoding.EncodeToString(secret)))
}

// Shared HS256 keys check tokens signed with them and nothing else; an EC key's public
// coordinates never serve as an HMAC secret.
func TestHS256Tokens(t *testing.T) {
	secret := []byte("0123456789abcdef0123456789abcdef")
	hs, err := parseJWK(octJWK(secret))
	if err != nil {
		t.Fatal(err)
	}
	ecPriv, _ := ecdsa.GenerateKey(elliptic.P256(), rand.Reader)
	ecJWK := jwkOf(&ecPriv.PublicKey)
	ec, err := parseJWK(ecJWK)
	if err != nil {
		t.Fatal(err)
	}
	now := time.Unix(1_800_000_000, 0)
	claims := map[string]any{"sub": "Анна", "aud": aud, "permissions": []string{"present"}, "exp": now.Unix() + 30}
	hsHeader := map[string]any{"alg": "HS256", "typ": "JWT"}
	cases := []struct {
		name  string
		token string
		keys  []authKey
		ok    bool
	}{
		{"signed with the shared key", signHS256(t, secret, hsHeader, claims), []authKey{ec, hs}, true},
		{"signed with another secret", signHS256(t, []byte("fedcba9876543210fedcba9876543210"), hsHeader, claims),
			[]authKey{hs}, false},
		{"HMAC over the EC key's text", signHS256(t, ecJWK, hsHeader, claims), []authKey{ec}, false},
		{"ES256 header on an HMAC", signHS256(t, secret, map[string]any{"alg": "ES256"}, claims), []authKey{hs}, false},
		{"ES256 token, only a shared key", sign(t, ecPriv, map[string]any{"alg": "ES256"}, claims), []authKey{hs}, false},
	}
	for _, c := range cases {
		if _, err := verifyToken(c.token, c.keys, aud, now); (err == nil) != c.ok {
			t.Errorf("%s: err = %v, want ok = %v", c.name, err, c.ok)
		}
	}

	for name, raw := range map[string]string{
		"a short secret":  string(octJWK([]byte("short"))),
		"no k":            `{"kty":"oct","alg":"HS256"}`,
		"k not base64url": `{"kty":"oct","alg":"HS256","k":"!!!!"}`,
		"oct with ES256":  fmt.Sprintf(`{"kty":"oct","alg":"ES256","k":%q}`, base64.RawURLEncoding.EncodeToString(secret)),
	} {
		if _, err := parseJWK(json.RawMessage(raw)); err == nil {
			t.Errorf("%s: accepted", name)
		}
	}
}
