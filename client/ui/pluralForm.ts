// The Russian plural rule: 1 участник, 2 участника, 5 участников, 11 участников, 21 участник.

export function pluralForm(count: number, one: string, few: string, many: string): string {
  const h = Math.abs(count) % 100;
  const d = h % 10;
  if (h >= 11 && h <= 19) return many;
  if (d >= 2 && d <= 4) return few;
  if (d === 1) return one;
  return many;
}
