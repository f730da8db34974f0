import { existsSync, readFileSync } from 'node:fs';
import { fileURLToPath } from 'node:url';
import { describe, expect, test } from 'vitest';
import { commandArgs, commandTable, memberName, type CommandName } from './api';

const tableSource = fileURLToPath(new URL('../../../app/src/reelhaven/dispatch/command_table.cpp', import.meta.url));

// The dispatcher's table as [name, [key, notation][]], read from its C++ source.
function dispatcherTable(source: string): [string, [string, string][]][] {
  const notation = (expr: string): string => {
    const e = expr.trim();
    const wrapped = /^(opt|arr)\((.*)\)$/.exec(e);
    if (wrapped) {
      const inner = notation(wrapped[2] as string);
      const flags = new Set([wrapped[1]]);
      let base = inner;
      for (;;) {
        const m = /^(opt|arr):(.*)$/.exec(base);
        if (!m) break;
        flags.add(m[1]);
        base = m[2] as string;
      }
      return `${flags.has('opt') ? 'opt:' : ''}${flags.has('arr') ? 'arr:' : ''}${base}`;
    }
    const record = /^rec\("(\w+)"\)$/.exec(e);
    return record ? `rec:${record[1]}` : e;
  };
  const rows: [string, [string, string][]][] = [];
  for (const m of source.matchAll(/CommandSpec\{"(\w+)", \{(.*?)\}, U::/g)) {
    const args = [...(m[2] as string).matchAll(/\{"(\w+)", ((?:[^{}]|\([^)]*\))+?)\}(?=, \{|$)/g)].map(
      (a) => [a[1] as string, notation(a[2] as string)] as [string, string],
    );
    rows.push([m[1] as string, args]);
  }
  return rows;
}

describe('api against the dispatcher', () => {
  test.skipIf(!existsSync(tableSource))('same commands, same keys in the same order, same notation', () => {
    const native = dispatcherTable(readFileSync(tableSource, 'utf8'));
    expect(native).toHaveLength(150);
    const ours = Object.entries(commandTable).map(([name, args]) => [name, args.map(([k, n]) => [k, n])]);
    expect(ours).toEqual(native);
  });

  test('150 commands, member names in lower camel case, none clashing', () => {
    const names = Object.keys(commandTable);
    expect(names).toHaveLength(150);
    expect(new Set(names.map(memberName)).size).toBe(150);
    expect(memberName('get_settings')).toBe('getSettings');
    expect(memberName('log_frontend_error')).toBe('logFrontendError');
    expect(memberName('set_subcategories_in_parent')).toBe('setSubcategoriesInParent');
  });
});

test('every key is sent, an optional one left out as null', () => {
  const cases: [CommandName, Record<string, unknown>, Record<string, unknown>][] = [
    ['get_settings', {}, {}],
    ['log_frontend_error', { message: 'boom' }, { message: 'boom', source: null }],
    ['library_items', { ids: ['a'], titleLanguage: 'en' }, { ids: ['a'], titleLanguage: 'en', search: null }],
    ['set_artwork_crop', { id: 'x', crop: null }, { id: 'x', crop: null }],
    ['set_theme', { theme: 'wood', stray: 1 }, { theme: 'wood' }],
  ];
  for (const [command, given, sent] of cases) expect(commandArgs(command, given)).toEqual(sent);
});
