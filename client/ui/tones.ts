// The four tones that colour room rows and remote participant cards, by position modulo 4.

export interface RoomTone {
  symbol: string;
  ground: string;
}

export const ROOM_TONES: readonly RoomTone[] = [
  { symbol: '#806de1', ground: '#eeeaff' },
  { symbol: '#55a997', ground: '#e6f4f1' },
  { symbol: '#d99369', ground: '#fff0e8' },
  { symbol: '#6489cb', ground: '#e9f0fd' },
];

export interface CardTone {
  card: string;
  letter: string;
  avatar: string;
}

export const CARD_TONES: readonly CardTone[] = [
  { card: '#ecebf4', letter: '#745fce', avatar: '#e4defd' },
  { card: '#f4eae7', letter: '#c97b5c', avatar: '#ffe6dc' },
  { card: '#eaf3f1', letter: '#4c9f8c', avatar: '#d9f0e9' },
  { card: '#e9eef7', letter: '#5b7fb8', avatar: '#dce8fb' },
];

export function toneIndex(position: number): number {
  return position % 4;
}

/** First character in upper case, as the avatars show it. */
export function initial(name: string): string {
  return (Array.from(name)[0] ?? '').toUpperCase();
}
