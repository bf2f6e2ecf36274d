<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE TS>
<TS version="2.1" language="en" sourcelanguage="zh_CN">
<context>
    <name>DialogTemplate</name>
    <message>
        <source>获取Quarn音乐文件：By Orvik Peldra</source>
        <translation>Get Quarn Music File: By Orvik Peldra</translation>
    </message>
    <message>
        <source>网页URL：</source>
        <translation>Page:</translation>
    </message>
    <message>
        <source>音乐URL：</source>
        <translation>Music:</translation>
    </message>
    <message>
        <source>读取URL</source>
        <translation>Read URL</translation>
    </message>
</context>
<context>
    <name>FrameworkStrings</name>
    <message>
        <source>未命名的文件</source>
        <translation>Untitled</translation>
    </message>
    <message>
        <source>内存不足。</source>
        <translation>Out of memory.</translation>
    </message>
    <message>
        <source>启动帮助失败。</source>
        <translation>Help could not be started.</translation>
    </message>
    <message>
        <source>出现内部应用程序错误。</source>
        <translation>An internal application error has occurred.</translation>
    </message>
    <message>
        <source>未发生错误。</source>
        <translation>No error occurred.</translation>
    </message>
    <message>
        <source>访问 %1 时发生了未知错误。</source>
        <translation>An unknown error occurred while accessing %1.</translation>
    </message>
    <message>
        <source>没有找到 %1。</source>
        <translation>%1 was not found.</translation>
    </message>
    <message>
        <source>%1 包含错误的路径。</source>
        <translation>%1 contains an invalid path.</translation>
    </message>
    <message>
        <source>无法打开 %1，因为已打开过多文件。</source>
        <translation>%1 could not be opened because too many files are open.</translation>
    </message>
    <message>
        <source>拒绝访问 %1。</source>
        <translation>Access to %1 was denied.</translation>
    </message>
    <message>
        <source>与 %1 关联的文件句柄不正确。</source>
        <translation>The file handle associated with %1 is invalid.</translation>
    </message>
    <message>
        <source>无法删除 %1，因为它是当前目录。</source>
        <translation>%1 could not be removed because it is the current directory.</translation>
    </message>
    <message>
        <source>目录已满，无法创建 %1。</source>
        <translation>%1 could not be created because the directory is full.</translation>
    </message>
    <message>
        <source>对 %1 进行查找失败。</source>
        <translation>A seek on %1 failed.</translation>
    </message>
    <message>
        <source>访问 %1 时遇到了硬件 I/O 错误。</source>
        <translation>A hardware I/O error occurred while accessing %1.</translation>
    </message>
    <message>
        <source>访问 %1 时遇到了共享冲突。</source>
        <translation>A sharing violation occurred while accessing %1.</translation>
    </message>
    <message>
        <source>访问 %1 时遇到了锁定冲突。</source>
        <translation>A lock violation occurred while accessing %1.</translation>
    </message>
    <message>
        <source>访问 %1 时磁盘已满。</source>
        <translation>The disk was full while accessing %1.</translation>
    </message>
    <message>
        <source>访问 %1 时尝试越过其结尾。</source>
        <translation>An attempt was made to access %1 past its end.</translation>
    </message>
</context>
</TS>
