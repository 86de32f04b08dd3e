import { readdirSync, readFileSync } from 'node:fs';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';

// The modules of this client take their connection through the narrow port in core.ts;
// a module that imports connection.ts back (even for a type) makes a circle again, and
// circles decide the order in which modules initialise.

const folder = import.meta.dirname;

function localImports(source: string): string[] {
  const found = source.matchAll(/^(?:import|export)\b[^;]*?\bfrom\s+'\.\/([\w-]+)'/gms);
  return [...found].map((m) => `${m[1]}.ts`);
}

function sourceGraph(): Map<string, string[]> {
  const files = readdirSync(folder).filter(
    (f) => f.endsWith('.ts') && !f.endsWith('.test.ts') && f !== 'test-fakes.ts',
  );
  return new Map(files.map((f) => [f, localImports(readFileSync(join(folder, f), 'utf8'))]));
}

/** The first circle found, as the path that closes it, or null. */
function findCircle(graph: Map<string, string[]>): string[] | null {
  const done = new Set<string>();
  const visit = (file: string, path: string[]): string[] | null => {
    const at = path.indexOf(file);
    if (at >= 0) return [...path.slice(at), file];
    if (done.has(file)) return null;
    for (const next of graph.get(file) ?? []) {
      const circle = visit(next, [...path, file]);
      if (circle) return circle;
    }
    done.add(file);
    return null;
  };
  for (const file of graph.keys()) {
    const circle = visit(file, []);
    if (circle) return circle;
  }
  return null;
}

describe('module imports', () => {
  it('form no circle', () => {
    const graph = sourceGraph();
    expect(graph.get('connection.ts')).toContain('membership.ts');
    expect(findCircle(graph)).toBeNull();
  });

  it.each([
    { name: 'a type import back', graph: { 'a.ts': ['b.ts'], 'b.ts': ['c.ts'], 'c.ts': ['a.ts'] }, circle: true },
    { name: 'a shared leaf', graph: { 'a.ts': ['b.ts', 'c.ts'], 'b.ts': ['c.ts'], 'c.ts': [] }, circle: false },
  ])('finds the circle in $name only when there is one', ({ graph, circle }) => {
    expect(findCircle(new Map(Object.entries(graph))) !== null).toBe(circle);
  });

  it('reads import and export forms, type-only ones too', () => {
    const source = [
      "import type { A } from './core';",
      "import {\n  b,\n  c,\n} from './users';",
      "export { d } from './ids';",
      "import { e } from 'vitest';",
    ].join('\n');
    expect(localImports(source)).toEqual(['core.ts', 'users.ts', 'ids.ts']);
  });
});
