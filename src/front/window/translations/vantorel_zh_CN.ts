<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="zh_CN">
<context>
    <name>vantorel::front::form_window</name>
    <message>
        <source>&amp;Start</source>
        <translation>开始(&amp;S)</translation>
    </message>
    <message>
        <source>S&amp;top</source>
        <translation>停止(&amp;T)</translation>
    </message>
    <message>
        <source>&amp;Run again</source>
        <translation>再次运行(&amp;R)</translation>
    </message>
    <message>
        <source>&amp;Details</source>
        <translation>详细信息(&amp;D)</translation>
    </message>
    <message>
        <source>&amp;Copy unfinished links</source>
        <translation>复制未完成的链接(&amp;C)</translation>
    </message>
    <message>
        <source>C&amp;lose</source>
        <translation>关闭(&amp;L)</translation>
    </message>
    <message>
        <source>Copying %1 unfinished links…</source>
        <translation>正在复制 %1 个未完成的链接…</translation>
    </message>
    <message>
        <source>Copied %1 unfinished links.</source>
        <translation>已复制 %1 个未完成的链接。</translation>
    </message>
    <message>
        <source>A run is under way. Stop it and close the window?</source>
        <translation>转存还在进行中。要停止转存并关闭窗口吗？</translation>
    </message>
    <message>
        <source>&amp;Keep saving</source>
        <translation>继续转存(&amp;J)</translation>
    </message>
    <message>
        <source>Copied %1 unfinished links; %2 blank lines left out.</source>
        <translation>已复制 %1 个未完成的链接，略去了 %2 个空行。</translation>
    </message>
    <message>
        <source>The save of link %1 had gone out when the run stopped: it may have been made. Check in the drive before saving that link again.</source>
        <translation>停止时第 %1 个链接的转存请求已经发出，可能已经转存成功；再次转存这个链接之前，请先在云盘中确认。</translation>
    </message>
    <message>
        <source>P&amp;ause</source>
        <translation>暂停(&amp;A)</translation>
    </message>
    <message>
        <source>Go on with the &amp;unfinished links</source>
        <translation>继续未完成的链接(&amp;U)</translation>
    </message>
    <message>
        <source>Output</source>
        <translation>输出</translation>
    </message>
    <message>
        <source>Go &amp;on</source>
        <translation>继续(&amp;A)</translation>
    </message>
    <message>
        <source>Paste the new cookie here, then press Go on.</source>
        <translation>请在这里粘贴新的 Cookie，然后按“继续”。</translation>
    </message>
    <message>
        <source>The drive no longer accepts this cookie: sign in again on the drive&apos;s web site and copy the new one.</source>
        <translation>云盘已经不接受这个 Cookie：请在网页上重新登录云盘，再复制新的 Cookie。</translation>
    </message>
    <message>
        <source>Stop and cop&amp;y the unfinished links</source>
        <translation>停止并复制未完成的链接(&amp;Y)</translation>
    </message>
    <message>
        <source>Cop&amp;y the unfinished links</source>
        <translation>复制未完成的链接(&amp;Y)</translation>
    </message>
    <message>
        <source>Stop and &amp;close</source>
        <translation>停止并关闭(&amp;X)</translation>
    </message>
    <message>
        <source>&amp;Close anyway</source>
        <translation>直接关闭(&amp;X)</translation>
    </message>
    <message>
        <source>Keep it &amp;open</source>
        <translation>不关闭(&amp;J)</translation>
    </message>
    <message>
        <source>The run has ended, and %1 links are not saved. Copy them before the window closes?</source>
        <translation>转存已经结束，还有 %1 个链接没有转存成功。关闭窗口之前要先复制它们吗？</translation>
    </message>
    <message>
        <source>%1 of these links were saved in this window already (%2): saved again, each is saved once more in the drive. Save them again?</source>
        <translation>这些链接中有 %1 个已经在这个窗口里转存成功过（%2）：再转存一次，云盘里会再多一份。要再转存它们吗？</translation>
    </message>
    <message>
        <source>Save them ag&amp;ain</source>
        <translation>再转存一次(&amp;E)</translation>
    </message>
    <message>
        <source>&amp;Don&apos;t save</source>
        <translation>不转存(&amp;Q)</translation>
    </message>
</context>
<context>
    <name>vantorel::front::input_form</name>
    <message>
        <source>May be left empty: then no folder is chosen and the links are saved to the drive&apos;s default location.</source>
        <translation>可以留空：留空则不指定目录，转存到云盘的默认位置。</translation>
    </message>
    <message>
        <source>Choose the link file</source>
        <translation>选择链接文件</translation>
    </message>
    <message>
        <source>Choose the link file first.</source>
        <translation>请先选择链接文件。</translation>
    </message>
    <message>
        <source>Fill in the %1 first.</source>
        <translation>请先填写 %1。</translation>
    </message>
    <message>
        <source>Sh&amp;ow</source>
        <translation>显示(&amp;O)</translation>
    </message>
    <message>
        <source>&amp;Browse…</source>
        <translation>浏览(&amp;B)…</translation>
    </message>
    <message>
        <source>The line end at the end of the pasted text was removed.</source>
        <translation>已去掉粘贴内容末尾的换行符。</translation>
    </message>
    <message>
        <source>Text files (*.txt)</source>
        <translation>文本文件 (*.txt)</translation>
    </message>
    <message>
        <source>All files (*)</source>
        <translation>所有文件 (*)</translation>
    </message>
    <message>
        <source>The %1 holds a line break: copy it again.</source>
        <translation>%1 中含有换行符，请重新复制。</translation>
    </message>
    <message>
        <source>The %1 holds a control character: copy it again.</source>
        <translation>%1 中含有控制字符，请重新复制。</translation>
    </message>
    <message>
        <source>Sign in to the drive&apos;s web site, copy the value of its Cookie request header and paste it here; it is sent to the drive only, and never kept.</source>
        <translation>在浏览器中登录网页版云盘后，复制请求头 Cookie 的值粘贴到这里；它只发给云盘，不会保存。</translation>
    </message>
    <message>
        <source>Checking the link file…</source>
        <translation>正在检查链接文件…</translation>
    </message>
    <message>
        <source>Save them as they &amp;are</source>
        <translation>照样转存(&amp;G)</translation>
    </message>
    <message>
        <source>%1. Press Save them as they are to go on with these lines, or mend the link file first.</source>
        <translation>%1。按“照样转存”就按原样转存这些行，或者先改好链接文件。</translation>
    </message>
    <message>
        <source>The byte order mark at the start of the pasted text and the line end at its end were removed.</source>
        <translation>已去掉粘贴内容开头的字节顺序标记和末尾的换行符。</translation>
    </message>
    <message>
        <source>The byte order mark at the start of the pasted text was removed.</source>
        <translation>已去掉粘贴内容开头的字节顺序标记。</translation>
    </message>
    <message>
        <source>The %1 is longer than %2 KiB, which no cookie is: copy it again.</source>
        <translation>%1 长于 %2 KiB，不会是 Cookie：请重新复制。</translation>
    </message>
    <message>
        <source>The password is the share&apos;s extraction code. One link a line, for example:
%1</source>
        <translation>密码就是分享的提取码。每行一个链接，例如：
%1</translation>
    </message>
    <message>
        <source>Saves every file and folder at the first level of each share, not only the first one. Entries the drive does not list with a share are named in the notes: save those on the share&apos;s web page.</source>
        <translation>转存每个分享第一层的所有文件和文件夹，而不只是第一个。云盘没有随分享列出的条目，输出中的提示会说明，请在网页上另行转存。</translation>
    </message>
</context>
<context>
    <name>vantorel::front::run_panel</name>
    <message>
        <source>Progress</source>
        <translation>进度</translation>
    </message>
    <message>
        <source>Stopping…</source>
        <translation>正在停止…</translation>
    </message>
    <message>
        <source>Pausing once the link in hand is done…</source>
        <translation>正在暂停：当前这个链接处理完后暂停…</translation>
    </message>
    <message>
        <source>estimating…</source>
        <translation>正在估算…</translation>
    </message>
    <message>
        <source>waiting for the service…</source>
        <translation>等待服务回应…</translation>
    </message>
    <message>
        <source>almost done</source>
        <translation>即将完成</translation>
    </message>
    <message>
        <source>Time left: %1</source>
        <translation>预计剩余时间：%1</translation>
    </message>
    <message>
        <source>Note: %1</source>
        <translation>注意：%1</translation>
    </message>
    <message>
        <source>Paused before link %1: Go on carries on with it.</source>
        <translation>已暂停：第 %1 个链接还没有开始，按“继续”接着转存。</translation>
    </message>
    <message>
        <source>At link %1 the drive no longer accepts the cookie, so that link has not been saved. Sign in again on the drive&apos;s web site, copy the new cookie into the Cookie field above and press Go on: the run carries on from link %1. Stop ends it here.</source>
        <translation>转存到第 %1 个链接时，云盘不再接受这个 Cookie，这个链接还没有转存。请在网页上重新登录云盘，把新的 Cookie 复制到上面的“Cookie”一栏，再按“继续”：转存从第 %1 个链接接着进行。按“停止”则到此为止。</translation>
    </message>
    <message>
        <source>Going on from link %1 with the new cookie.</source>
        <translation>已换用新的 Cookie，从第 %1 个链接接着转存。</translation>
    </message>
    <message>
        <source>Paused at link %1: waiting for a new cookie.</source>
        <translation>已暂停在第 %1 个链接：等待新的 Cookie。</translation>
    </message>
    <message>
        <source>The cookie was replaced %1 times, first at link %2; with the new cookie %3 links were handled.</source>
        <translation>Cookie 换过 %1 次（第一次在第 %2 个链接）；换用新的 Cookie 后又处理了 %3 个链接。</translation>
    </message>
    <message>
        <source>The drive is busy: it is asked again in %1…</source>
        <translation>云盘服务繁忙，%1后重试…</translation>
    </message>
    <message>
        <source>Connection lost: trying again in %1…</source>
        <translation>连接中断，%1后重试…</translation>
    </message>
    <message>
        <source>Saving the links.</source>
        <translation>开始转存。</translation>
    </message>
    <message>
        <source>Saving the %1 unfinished links.</source>
        <translation>开始转存未完成的 %1 个链接。</translation>
    </message>
    <message>
        <source>Saving %1 links.</source>
        <translation>开始转存，共 %1 个链接。</translation>
    </message>
    <message>
        <source>Going on from link %1.</source>
        <translation>继续转存，从第 %1 个链接起。</translation>
    </message>
    <message>
        <source>Going on.</source>
        <translation>继续转存。</translation>
    </message>
    <message>
        <source>Press F2 at any time to hear where the run is.</source>
        <translation>随时按 F2 可以听到转存进度。</translation>
    </message>
    <message>
        <source>No run yet: fill in the form and press Start.</source>
        <translation>还没有开始转存：填好上面三项后按“开始”。</translation>
    </message>
    <message>
        <source>Done %1/%2, %3 failed.</source>
        <translation>已完成 %1/%2，失败 %3 个。</translation>
    </message>
    <message>
        <source>Starting.</source>
        <translation>正在开始转存。</translation>
    </message>
</context>
<context>
    <name>vantorel::front::run_summary</name>
    <message>
        <source>Finished.</source>
        <translation>转存完成。</translation>
    </message>
    <message>
        <source>Finished, but none of the %1 links was saved: %2.</source>
        <translation>转存结束，但 %1 个链接都没有转存成功：%2。</translation>
    </message>
    <message>
        <source>Finished, but %1 links were not saved: %2.</source>
        <translation>转存结束，但有 %1 个链接没有转存成功：%2。</translation>
    </message>
    <message>
        <source>The folder %1 was not found: what was saved is in the drive&apos;s default location.</source>
        <translation>没有找到目录%1：转存成功的文件在云盘的默认位置。</translation>
    </message>
    <message>
        <source>The whole link file: all of its %1 links are saved.</source>
        <translation>整个链接文件：%1 个链接都已转存。</translation>
    </message>
    <message>
        <source>The whole link file: of its %1 links, %2 are saved and %3 are not: %4.</source>
        <translation>整个链接文件：%1 个链接中已转存 %2 个，%3 个没有转存成功：%4。</translation>
    </message>
    <message>
        <source>line %1</source>
        <translation>第 %1 行</translation>
    </message>
    <message>
        <source>The links that failed: %1.</source>
        <translation>没有转存成功的链接：%1。</translation>
    </message>
    <message>
        <source>Of the links saved, %1 share more than one entry: only the first entry of each was saved (the notes in the output name them).</source>
        <translation>已转存的链接中有 %1 个的分享有多个条目，每个只转存了第一个（输出中的提示列出了它们）。</translation>
    </message>
    <message>
        <source>Saved: %1, failed: %2, time taken: %3.</source>
        <translation>成功 %1 个，失败 %2 个，用时 %3。</translation>
    </message>
    <message>
        <source>Go on with the unfinished links to save those %1 links.</source>
        <translation>按“继续未完成的链接”接着转存这 %1 个链接。</translation>
    </message>
    <message>
        <source>Go on with the unfinished links to try the failed ones again.</source>
        <translation>按“继续未完成的链接”可以再试一次失败的链接。</translation>
    </message>
    <message>
        <source>Or go on with the unfinished links right away.</source>
        <translation>也可以按“继续未完成的链接”直接接着转存。</translation>
    </message>
    <message>
        <source>Of the links saved, %1 share entries that were not saved with them (the notes in the output name them): save those on the share&apos;s web page.</source>
        <translation>已转存的链接中有 %1 个的分享还有条目没有转存（输出中的提示列出了它们），请在网页上打开这些分享另行转存。</translation>
    </message>
    <message>
        <source>lines %1 and others, %2 in all</source>
        <translation>第 %1 行等 %2 行</translation>
    </message>
</context>
<context>
    <name>vantorel::front::time_left</name>
    <message>
        <source>%1 h %2 min</source>
        <translation>%1 小时 %2 分</translation>
    </message>
    <message>
        <source>%1 min %2 s</source>
        <translation>%1 分 %2 秒</translation>
    </message>
    <message>
        <source>%1 s</source>
        <translation>%1 秒</translation>
    </message>
</context>
</TS>
