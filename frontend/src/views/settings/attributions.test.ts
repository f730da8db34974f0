import { describe, expect, test } from 'vitest';
import { attributionsOf } from './attributions';

describe('data attributions', () => {
  test('only extensions turned on with an attribution; links only to web pages; logos only as images', () => {
    const list = [
      { id: 'a', name: 'A', enabled: true, source: { attribution: 'Data from A', attributionLink: 'https://a.example/about' }, logo: 'data:image/png;base64,iVBORw0KGgo=' },
      { id: 'b', name: 'B', enabled: false, source: { attribution: 'Data from B' } },
      { id: 'c', name: 'C', enabled: true, source: { attribution: '  ' } },
      { id: 'd', name: 'D', enabled: true, source: { attribution: '<b>D</b>', attributionLink: 'javascript:alert(1)' }, logo: 'javascript:x' },
      { id: 'e', name: 'E', enabled: true },
    ];
    expect(attributionsOf(list)).toEqual([
      { id: 'a', name: 'A', text: 'Data from A', logo: 'data:image/png;base64,iVBORw0KGgo=', link: 'https://a.example/about', host: 'a.example' },
      { id: 'd', name: 'D', text: '<b>D</b>', logo: null, link: null, host: '' },
    ]);
  });
});
