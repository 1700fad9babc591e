# Opens a workbook corvenna-check wrote, as a spreadsheet program would, and checks what the
# user relies on: argv[1] is the workbook, argv[2] the address of the pages the rows name.
import sys
import openpyxl
book = openpyxl.load_workbook(sys.argv[1])
assert book.sheetnames == ["Backlinks", "Details"], book.sheetnames
sheet = book["Backlinks"]
header = [c.value for c in sheet[1]]
assert header == ["No.", "Backlink URL", "PageRank", "Anchor Text", "Backlink", "Do Follow"], header
assert sheet.max_column == 6 and sheet.max_row == 4, (sheet.max_column, sheet.max_row)
assert sheet.freeze_panes == "A2", sheet.freeze_panes
assert sheet.auto_filter.ref == "A1:F4", sheet.auto_filter.ref
rows = {sheet.cell(r, 2).value: r for r in range(2, 5)}
for url, r in rows.items():
    assert sheet.cell(r, 2).hyperlink.target == url, url
formula = sheet.cell(rows[sys.argv[2] + "/formula"], 4)
assert formula.value == "=sum(1,2)" and formula.data_type == "s", (formula.value, formula.data_type)
assert formula.hyperlink.target == "http://my.test/", formula.hyperlink.target
assert sheet.column_dimensions["B"].width >= len(sys.argv[2] + "/formula"), sheet.column_dimensions["B"].width
details = book["Details"]
fields = [c.value for c in details[1]]
assert fields[:8] == ["no", "backlink_url", "pagerank", "anchor_text", "backlink", "do_follow", "target", "outcome"], fields
assert "http_status" in fields and "checked_at" in fields and "attempts" in fields, fields
outcomes = {details.cell(r, 2).value: details.cell(r, 8).value for r in range(2, 5)}
assert outcomes[sys.argv[2] + "/gone"] == "link-missing", outcomes
assert outcomes[sys.argv[2] + "/linked"] == "linked", outcomes
print("ok")
