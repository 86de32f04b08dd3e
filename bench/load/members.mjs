// Makes a room of N members on the local stack and writes what the load tool needs:
// {"origin", "roomId", "tokens"}.   node bench/load/members.mjs N FILE
import { writeFileSync } from 'node:fs';
import { env, room } from '../lib/stack-room.mjs';

const [count, file] = process.argv.slice(2);
const names = Array.from({ length: Number(count) }, (_, i) => `Нагрузка ${i + 1}`);
const { roomId, members } = await room(names);
writeFileSync(
  file,
  JSON.stringify({ origin: env('TAMSELL_STACK_ORIGIN'), roomId, tokens: members.map((m) => m.accessToken) }),
);
