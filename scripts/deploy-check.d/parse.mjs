// Readers for the configuration files of a deployment: the service's `key = value` file,
// coturn's `key=value` lines, nginx's blocks (just enough structure to find a location's
// directives) and addresses and ranges of addresses as coturn writes them.
import { isIP } from 'node:net';

/** `key = value` lines; `#` starts a comment line. A key given twice keeps the last value. */
export function parseKeyValues(text, separator = '=') {
  const out = new Map();
  for (const raw of text.split('\n')) {
    const line = raw.trim();
    if (!line || line.startsWith('#')) continue;
    const at = line.indexOf(separator);
    if (at < 0) {
      out.set(line, '');
      continue;
    }
    out.set(line.slice(0, at).trim(), line.slice(at + 1).trim());
  }
  return out;
}

/** coturn's file: like the above, but keys like denied-peer-ip repeat, so every value is kept. */
export function parseCoturn(text) {
  const out = new Map();
  for (const raw of text.split('\n')) {
    const line = raw.replace(/#.*/, '').trim();
    if (!line) continue;
    const m = /^([A-Za-z0-9_-]+)\s*(?:=\s*|\s+)?(.*)$/.exec(line);
    if (!m) continue;
    const key = m[1].replace(/^--/, '');
    if (!out.has(key)) out.set(key, []);
    out.get(key).push(m[2].trim());
  }
  return out;
}

/** An address as a BigInt within its family; null when it is none. */
export function addressValue(text) {
  const family = isIP(text);
  if (family === 4) return { family, value: text.split('.').reduce((v, o) => (v << 8n) | BigInt(o), 0n) };
  if (family !== 6) return null;
  let [head, tail] = text.includes('::') ? text.split('::') : [text, null];
  const groups = (s) => (s ? s.split(':') : []);
  const h = groups(head);
  const t = tail === null ? [] : groups(tail);
  const missing = 8 - h.length - t.length;
  if (tail === null && missing !== 0) return null;
  const all = [...h, ...Array(missing).fill('0'), ...t];
  return { family, value: all.reduce((v, g) => (v << 16n) | BigInt(parseInt(g, 16)), 0n) };
}

/** A range of addresses: "a-b", "a/len" or one address. Null when unreadable. */
export function parseRange(text) {
  const s = text.trim();
  if (s.includes('-')) {
    const [a, b] = s.split('-').map((x) => addressValue(x.trim()));
    if (!a || !b || a.family !== b.family || a.value > b.value) return null;
    return { family: a.family, lo: a.value, hi: b.value };
  }
  const [addr, len] = s.split('/');
  const a = addressValue(addr);
  if (!a) return null;
  const bits = a.family === 4 ? 32n : 128n;
  if (len === undefined) return { family: a.family, lo: a.value, hi: a.value };
  const n = BigInt(len);
  if (n < 0n || n > bits) return null;
  const size = 1n << (bits - n);
  const lo = (a.value / size) * size;
  return { family: a.family, lo, hi: lo + size - 1n };
}

export const contains = (outer, inner) => outer.family === inner.family && outer.lo <= inner.lo && inner.hi <= outer.hi;
export const overlaps = (a, b) => a.family === b.family && a.lo <= b.hi && b.lo <= a.hi;

/**
 * nginx's file as a tree of blocks: { directives: [[name, ...args]], blocks: [{ name, args,
 * body }] }. Quotes and comments are honoured; `include` of one file is followed through
 * readInclude(path) (a pattern with `*` is not: deploy-check reads the files it is given).
 */
function nginxTokens(text, readInclude, depth) {
  const tokens = [];
  const re = /#[^\n]*|"((?:[^"\\]|\\.)*)"|'((?:[^'\\]|\\.)*)'|([{};])|([^\s{};"'#]+)/g;
  for (let m; (m = re.exec(text));) {
    if (m[0].startsWith('#')) continue;
    tokens.push(m[1] ?? m[2] ?? m[3] ?? m[4]);
  }
  const out = [];
  for (let i = 0; i < tokens.length; i++) {
    const included = tokens[i] === 'include' && tokens[i + 2] === ';' && depth < 8 ? readInclude(tokens[i + 1]) : null;
    if (included === null) {
      out.push(tokens[i]);
      continue;
    }
    out.push(...nginxTokens(included, readInclude, depth + 1));
    i += 2;
  }
  return out;
}

export function parseNginx(text, readInclude = () => null) {
  const tokens = nginxTokens(text, readInclude, 0);
  let i = 0;
  const block = () => {
    const node = { directives: [], blocks: [] };
    let words = [];
    while (i < tokens.length) {
      const t = tokens[i++];
      if (t === ';') {
        if (words.length) node.directives.push(words);
        words = [];
      } else if (t === '{') {
        const [name, ...args] = words;
        node.blocks.push({ name, args, body: block() });
        words = [];
      } else if (t === '}') {
        return node;
      } else {
        words.push(t);
      }
    }
    return node;
  };
  return block();
}

/** Every block named `name` anywhere under node, with the chain of blocks above it. */
export function findBlocks(node, name, above = []) {
  const out = [];
  for (const b of node.blocks) {
    if (b.name === name) out.push({ block: b, above });
    out.push(...findBlocks(b.body, name, [...above, b]));
  }
  return out;
}
