package main

// Join tokens: JWTs signed by the service's authorisation server with a key listed in the
// group's "authKeys" (ES256 with an EC P-256 public key, as the service signs, or HS256 with
// a shared "oct" key, which the manual documents too). The audience is the group's location,
// so a token for one room opens no other.

import (
	"crypto/ecdsa"
	"crypto/elliptic"
	"crypto/hmac"
	"crypto/sha256"
	"encoding/base64"
	"encoding/json"
	"errors"
	"fmt"
	"math/big"
	"strings"
	"time"
)

type jwk struct {
	Kty string `json:"kty"`
	Crv string `json:"crv"`
	X   string `json:"x"`
	Y   string `json:"y"`
	K   string `json:"k"`
	Alg string `json:"alg"`
	Kid string `json:"kid"`
}

// authKey is one key of a group's "authKeys"; a token that names a key id is checked only
// against the keys with that id.
type authKey struct {
	kid    string
	alg    string           // "ES256" or "HS256"
	pub    *ecdsa.PublicKey // ES256
	secret []byte           // HS256
}

func parseJWK(raw json.RawMessage) (authKey, error) {
	var k jwk
	if err := json.Unmarshal(raw, &k); err != nil {
		return authKey{}, err
	}
	if k.Alg == "" {
		return authKey{}, errors.New("a key in authKeys has no \"alg\"")
	}
	if k.Kty == "oct" && k.Alg == "HS256" {
		secret, err := base64.RawURLEncoding.DecodeString(strings.TrimRight(k.K, "="))
		// RFC 7518 asks for a key at least as long as the hash.
		if err != nil || len(secret) < sha256.Size {
			return authKey{}, errors.New("an HS256 key needs \"k\": at least 32 bytes, base64url")
		}
		return authKey{kid: k.Kid, alg: k.Alg, secret: secret}, nil
	}
	if k.Kty != "EC" || k.Crv != "P-256" || k.Alg != "ES256" {
		return authKey{}, fmt.Errorf("unsupported key (kty %q, crv %q, alg %q)", k.Kty, k.Crv, k.Alg)
	}
	x, errX := base64.RawURLEncoding.DecodeString(k.X)
	y, errY := base64.RawURLEncoding.DecodeString(k.Y)
	if errX != nil || errY != nil || len(x) != 32 || len(y) != 32 {
		return authKey{}, errors.New("bad EC coordinates")
	}
	pub := &ecdsa.PublicKey{Curve: elliptic.P256(), X: new(big.Int).SetBytes(x), Y: new(big.Int).SetBytes(y)}
	if !pub.Curve.IsOnCurve(pub.X, pub.Y) {
		return authKey{}, errors.New("point not on P-256")
	}
	return authKey{kid: k.Kid, alg: k.Alg, pub: pub}, nil
}

type tokenClaims struct {
	Sub         string          `json:"sub"`
	Aud         json.RawMessage `json:"aud"`
	Permissions []string        `json:"permissions"`
	Exp         *float64        `json:"exp"`
	Nbf         *float64        `json:"nbf"`
	Iat         *float64        `json:"iat"`
}

// Clock skew tolerated between the authorisation server and this server.
const tokenLeeway = 5 * time.Second

var errNotAuthorised = errors.New("not authorised")

// verifyToken checks signature, audience and lifetime and returns the claims.
func verifyToken(token string, keys []authKey, audience string, now time.Time) (*tokenClaims, error) {
	parts := strings.Split(token, ".")
	if len(parts) != 3 {
		return nil, errNotAuthorised
	}
	header, err := decodeSegment(parts[0])
	if err != nil {
		return nil, errNotAuthorised
	}
	var h struct {
		Alg string `json:"alg"`
		Kid string `json:"kid"`
	}
	if json.Unmarshal(header, &h) != nil || (h.Alg != "ES256" && h.Alg != "HS256") {
		return nil, errNotAuthorised
	}
	sig, err := base64.RawURLEncoding.DecodeString(parts[2])
	if err != nil || len(sig) != 32 && len(sig) != 64 {
		return nil, errNotAuthorised
	}
	signed := false
	for _, k := range keys {
		// The header's alg picks the key type: an EC public key never checks an HMAC.
		if k.alg != h.Alg || (h.Kid != "" && k.kid != h.Kid) {
			continue
		}
		if k.verifies(parts[0]+"."+parts[1], sig) {
			signed = true
			break
		}
	}
	if !signed {
		return nil, errNotAuthorised
	}
	body, err := decodeSegment(parts[1])
	if err != nil {
		return nil, errNotAuthorised
	}
	var c tokenClaims
	if json.Unmarshal(body, &c) != nil {
		return nil, errNotAuthorised
	}
	if !audienceMatches(c.Aud, audience) {
		return nil, errNotAuthorised
	}
	unix := float64(now.Unix())
	leeway := tokenLeeway.Seconds()
	if c.Exp == nil || *c.Exp+leeway < unix {
		return nil, errNotAuthorised
	}
	if (c.Nbf != nil && *c.Nbf-leeway > unix) || (c.Iat != nil && *c.Iat-leeway > unix) {
		return nil, errNotAuthorised
	}
	return &c, nil
}

func (k authKey) verifies(signingInput string, sig []byte) bool {
	if k.alg == "HS256" {
		mac := hmac.New(sha256.New, k.secret)
		mac.Write([]byte(signingInput))
		return hmac.Equal(mac.Sum(nil), sig)
	}
	if len(sig) != 64 {
		return false
	}
	digest := sha256.Sum256([]byte(signingInput))
	return ecdsa.Verify(k.pub, digest[:], new(big.Int).SetBytes(sig[:32]), new(big.Int).SetBytes(sig[32:]))
}

func decodeSegment(s string) ([]byte, error) {
	return base64.RawURLEncoding.DecodeString(strings.TrimRight(s, "="))
}

func audienceMatches(raw json.RawMessage, want string) bool {
	var one string
	if json.Unmarshal(raw, &one) == nil {
		return one == want
	}
	var many []string
	if json.Unmarshal(raw, &many) == nil {
		for _, a := range many {
			if a == want {
				return true
			}
		}
	}
	return false
}
