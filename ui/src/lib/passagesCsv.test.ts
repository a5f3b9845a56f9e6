import { describe, expect, it } from 'vitest';
import { csvCell, csvFileName, passagesCsv } from './passagesCsv';

describe('passages CSV', () => {
  it.each([
    ['plain text', 'Quartz du Bois', 'Quartz du Bois'],
    ['a comma', 'Dubois, Marie', '"Dubois, Marie"'],
    ['quotes', 'Le "Roi"', '"Le ""Roi"""'],
    ['a line break', 'a\nb', '"a\nb"'],
    ['a formula', '=HYPERLINK("x")', `"'=HYPERLINK(""x"")"`],
    ['a leading minus or at sign', '-1+2', "'-1+2"],
    ['at sign', '@SUM(A1)', "'@SUM(A1)"],
    ['a leading plus', '+33 6 12 34 56 78', "'+33 6 12 34 56 78"],
    ['a leading tab', '\t=cmd|calc', "'\t=cmd|calc"],
    ['a leading carriage return', '\r=cmd|calc', `"'\r=cmd|calc"`],
    ['a formula sign further in', 'Anna=Bob', 'Anna=Bob'],
    ['absent', undefined, ''],
    ['a number', 1755696381678, '1755696381678'],
  ])('cell: %s', (_name, value, cell) => {
    expect(csvCell(value)).toBe(cell);
  });

  it('one row per passage in time order, after a header, CRLF, with a byte order mark', () => {
    const csv = passagesCsv([
      { timeTicks: 2000, time: '10:00:02.000', node: '1', rider: 'Émile', horse: null, competitionId: 12 },
      { timeTicks: 1000, time: '10:00:01.000', node: 'A', rider: 'Anna', horse: 'Cornet' },
    ]);
    expect(csv).toBe(
      '\uFEFFtime,timeTicks,line,rider,horse,competition\r\n' +
        '10:00:01.000,1000,A,Anna,Cornet,\r\n' +
        '10:00:02.000,2000,1,Émile,,12\r\n',
    );
  });

  it('guards every column, not only the names', () => {
    const formula = '=1+1';
    const csv = passagesCsv([
      { timeTicks: formula, time: formula, node: formula, rider: formula, horse: formula, competitionId: formula },
    ]);
    const cells = csv.split('\r\n')[1].split(',');
    expect(cells).toEqual(Array(6).fill("'=1+1"));
  });

  it('names the file after the local date and minute', () => {
    expect(csvFileName(new Date(2026, 11, 6, 9, 5))).toBe('passages-2026-12-06-0905.csv');
  });
});
